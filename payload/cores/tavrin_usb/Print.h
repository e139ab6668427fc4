/*
 * Print.h: text output shared by every stream of the core: numbers and
 * strings turned into bytes and handed to the stream's write().
 */
#ifndef Print_h
#define Print_h

#include <inttypes.h>
#include <stddef.h>

#define DEC 10
#define HEX 16
#define OCT 8
#define BIN 2

class Print {
public:
  virtual void write(uint8_t b) = 0;
  virtual void write(const uint8_t *buffer, size_t size);

  void print(const char *text);
  void print(char c);
  void print(long n, int base = DEC);
  void print(unsigned long n, int base = DEC);
  void print(int n, int base = DEC) { print((long)n, base); }
  void println(void);
  void println(const char *text);
  void println(long n, int base = DEC);

private:
  void printNumber(unsigned long n, uint8_t base);
};

#endif
