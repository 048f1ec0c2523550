// scene/frame_loop.cpp — placeholder until this room lands.
