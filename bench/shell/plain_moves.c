/* The baseline of the apply benchmark: the same moves as the window's 10,000-operation apply,
 * as a plain loop of mkdir + rename with no checks, log or journal.
 *   plain_moves <library folder> <count>
 * Moves <lib>/src/fNNNNN.mkv to <lib>/Item NNNNN/fNNNNN renamed.mkv and prints the time it
 * took in ms.
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

static double now_ms(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* lib = argv[1];
  int count = atoi(argv[2]);
  char from[4096], dir[4096], to[4096];
  double start = now_ms();
  for (int i = 0; i < count; i++) {
    snprintf(from, sizeof from, "%s/src/f%05d.mkv", lib, i);
    snprintf(dir, sizeof dir, "%s/Item %05d", lib, i);
    snprintf(to, sizeof to, "%s/Item %05d/f%05d renamed.mkv", lib, i, i);
    mkdir(dir, 0777);
    if (rename(from, to) != 0) {
      perror(from);
      return 1;
    }
  }
  printf("%.1f\n", now_ms() - start);
  return 0;
}
