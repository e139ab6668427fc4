/*
** Tools of the attack tests: what an ordinary user who owns an Arduino
** folder can do to a run of the installer as root. The user plants records
** and links in the folder and swaps names while the run goes on; root's
** own files sit beside it, in a folder only root may enter, in folders of
** root's inside the user's folder, or as a whole Arduino folder of root's.
** A test then asks whether any of root's files changed or became readable
** to the user.
*/
#ifndef TK_ATTACK_TOOLS_H
#define TK_ATTACK_TOOLS_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "fault_tools.h"
#include "support/child_process.h"

/* The text every file of a root-only folder holds: a copy of one is found
** wherever it lands. */
extern const char kSecret[];

/* The names in a root-only folder: the kept copies a planted record
** names, and the names of targets and folders the runs write, so that a
** run led into the folder meets them there. */
extern const char *const kSecretFiles[];
/* An empty folder in it, for a planted folder record. */
extern const char kSecretEmpty[];

/* Makes path (ending in "/") a folder of root's that only root may enter
** (0700), holding kSecretFiles (mode 0644: only the folder keeps them from
** others, so a second name of one elsewhere is readable) and the empty
** folder kSecretEmpty. */
void make_root_only(const std::string &path);

/* An Arduino 0022 folder of the unprivileged user, and a root-only folder
** beside it, outside it. */
struct Scene {
  std::string dir;    /* base + "ard/" */
  std::string secret; /* base + "root-only/" */
};
/* Makes both below base (which ends in "/"); aborts the test's process
** when the folder cannot be made, as no case could run. */
Scene make_scene(const std::string &base);

/* Every entry below root (a folder, or a single file) and root itself,
** one line each, sorted: its kind, permission bits, owner, group, number
** of names, size and a hash of its bytes (of a link, its target). Nothing
** is followed. Equal states: not one byte, owner, bit or name of the tree
** changed. */
std::string owned_state(const std::string &root);

/* The files below dir (nothing followed, the installer's own folders
** included) that the unprivileged user can open and that hold kSecret:
** one line each, "" when none. */
std::string secrets_readable(const std::string &dir);

/* Entries below dir (nothing followed) whose owner is not uid: the first
** three, one line each, and how many more; "" when none. */
std::string not_owned_by(const std::string &dir, int uid);

/* One record of a journal or a state, as the installer writes them:
** kind 'D' folder, 'N' new file, 'S' file kept as run/saved, 'F' installed
** file (original originals/saved or 0 for none, size -1 for removed). */
struct PlantedRecord {
  char kind;
  int saved;
  long long size;
  uint32_t crc;
  std::string rel;
};

/* The text of a journal (state false) or a state of records, with its
** header and a valid end line: what the installer itself would write. */
std::string record_text(bool state, const std::vector<PlantedRecord> &records);

/* Size and CRC-32 of bytes, as a state records an installed file. */
PlantedRecord installed_record(int saved, const std::string &bytes,
                               const std::string &rel);

/* A process of the unprivileged user that exchanges each pair of names
** (renameat2 with RENAME_EXCHANGE: both stay, swapped in one step) over
** and over, from the moment start_after exists (at once when empty), until
** it is stopped. An exchange of a missing name just fails and is tried
** again. */
class Swapper {
public:
  Swapper(const std::vector<std::pair<std::string, std::string>> &pairs,
          const std::string &start_after = "");
  ~Swapper();
  Swapper(const Swapper &) = delete;
  Swapper &operator=(const Swapper &) = delete;
  /* Stops and reaps it; returns how many exchanges took place. */
  long stop();

private:
  ChildProcess child_;
  volatile long *swaps_;
  long total_ = 0;
};

/* What a run of the installer did, for the message of a failed
** expectation: its exit status and output. */
std::string what_it_did(const CliRun &r);

/* The lines of a that b lacks ("-") and of b that a lacks ("+"): the
** first twelve, and how many more. */
std::string line_difference(const std::string &a, const std::string &b);

/* Exchanges a and b once (as the calling user): 0, or -1 with errno. */
int exchange_names(const std::string &a, const std::string &b);

#endif
