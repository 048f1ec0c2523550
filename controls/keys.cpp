// controls/keys.cpp — placeholder until this room lands.
