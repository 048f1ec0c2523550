// audio/module_player_openmpt.cpp — placeholder until the module player lands.
