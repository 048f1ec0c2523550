// audio/jukebox.cpp — placeholder until this room lands.
