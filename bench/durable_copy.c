/* The peer of the converter as shipped: a small C program that copies a
 * file durably, the way the converter must write abcd.89s. It reads the
 * file, writes a temporary file beside the copy, flushes it to disk,
 * renames it over the copy and flushes the folder. usage: durable_copy
 * FROM TO, both in the current folder. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static unsigned char bytes[1 << 20];
  if (argc != 3) return 2;
  int from = open(argv[1], O_RDONLY);
  if (from < 0) return 1;
  size_t size = 0;
  ssize_t got;
  while (size < sizeof bytes && (got = read(from, bytes + size, sizeof bytes - size)) > 0) size += (size_t)got;
  close(from);
  char temporary[4096];
  snprintf(temporary, sizeof temporary, ".%s.XXXXXX", argv[2]);
  int to = mkstemp(temporary);
  if (to < 0) return 1;
  for (size_t done = 0; done < size; done += (size_t)got) {
    got = write(to, bytes + done, size - done);
    if (got <= 0) return 1;
  }
  if (fsync(to) != 0 || close(to) != 0 || rename(temporary, argv[2]) != 0) return 1;
  int folder = open(".", O_RDONLY | O_DIRECTORY);
  if (folder < 0 || fsync(folder) != 0) return 1;
  close(folder);
  return 0;
}
