// The pixoran executable: everything happens in PixoranMain.
int PixoranMain(int argc, char** argv);

int main(int argc, char** argv) { return PixoranMain(argc, argv); }
