// sprites/sprite_engine.cpp — placeholder until this room lands.
