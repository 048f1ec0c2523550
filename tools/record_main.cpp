// tools/record_main.cpp — placeholder until the record tool lands.
int main() { return 0; }
