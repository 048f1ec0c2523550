// scrollers/big_font.cpp — placeholder until this room lands.
