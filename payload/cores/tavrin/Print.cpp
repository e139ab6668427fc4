/*
 * Print.cpp: number and string formatting for every output stream.
 */
#include "Print.h"

void Print::write(const uint8_t *buffer, size_t size) {
  while (size--)
    write(*buffer++);
}

void Print::print(const char *text) {
  while (*text)
    write((uint8_t)*text++);
}

void Print::print(char c) { write((uint8_t)c); }

// Only base 10 shows a sign; in other bases a negative number prints as its unsigned bit pattern,
// so -1 in base 16 is all F digits.
void Print::print(long n, int base) {
  if (base == DEC && n < 0) {
    write('-');
    printNumber((unsigned long)-n, DEC);
  } else {
    printNumber((unsigned long)n, base);
  }
}

void Print::print(unsigned long n, int base) { printNumber(n, base); }

void Print::println(void) {
  write('\r');
  write('\n');
}

void Print::println(const char *text) {
  print(text);
  println();
}

void Print::println(long n, int base) {
  print(n, base);
  println();
}

void Print::printNumber(unsigned long n, uint8_t base) {
  char digits[8 * sizeof(long) + 1]; /* room for base 2 */
  char *p = &digits[sizeof(digits) - 1];
  *p = 0;
  // Base 0 would divide by zero and base 1 would never bring n down to 0.
  if (base < 2)
    base = 10;
  // Digits are filled in from the end backwards, lowest first; testing n last makes 0 print as
  // "0".
  do {
    unsigned long q = n / base;
    char d = (char)(n - q * base);
    *--p = d < 10 ? (char)('0' + d) : (char)('A' + d - 10);
    n = q;
  } while (n);
  print(p);
}
