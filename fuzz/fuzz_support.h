/*
** Helpers shared by the fuzz targets: a private scratch folder on a fast
** disk, whole-file writes and reads, and the report of a broken property.
**
** A target is an ordinary function over one input (LLVMFuzzerTestOneInput);
** the same code runs under libFuzzer and in the regression tests that replay
** kept inputs, so nothing here depends on libFuzzer.
*/
#ifndef TK_FUZZ_SUPPORT_H
#define TK_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

/* A folder of this process, ending in "/": below /dev/shm when it exists
** (fuzzing writes a file per run), else below $TMPDIR or /tmp. Made on the
** first call and removed with its content when the process exits normally. */
const std::string &fuzz_scratch_dir(void);

/* Writes size bytes to path, creating the folders on the way; aborts when
** that fails, since the target could not test anything then. */
void fuzz_write(const std::string &path, const uint8_t *data, size_t size);
/* The whole file; *ok tells whether it could be read. */
std::string fuzz_read(const std::string &path, bool *ok = nullptr);
/* rm -rf of path (not following symbolic links). */
void fuzz_remove_tree(const std::string &path);

/* A property of the code under test does not hold for this input: prints
** the message and aborts, which libFuzzer keeps as a crash. */
[[noreturn]] void fuzz_fail(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

#endif
