// The program of a link check: it does nothing; linking every object of one library into
// it shows that the library's declared dependencies cover all it uses.
int main() {
  return 0;
}
