/*
** The registry of our layer: the per-user hive (HKEY_CURRENT_USER) in one
** text file, "user.hive" in the folder tk_registry_dir names. Every change
** rewrites the whole file under a lock ("user.lock" beside it): read,
** changed in memory, written beside the old file, synced and renamed over
** it, and the folder synced; so a reader sees the hive from before a change
** or from after it, and a power cut loses at most the change in progress.
**
** The file is bounded: kMaxFile bytes, kMaxKeys keys, kMaxValues values in
** all and kMaxKeyValues in one key, names of 255 bytes, key paths of
** kMaxPath bytes and data of kMaxData bytes. A file past a bound or
** damaged in any way is refused (ERROR_BADDB), never half believed; a
** change that would pass a bound fails with ERROR_REGISTRY_QUOTA_LIMIT and
** changes nothing.
**
** Format: the line "tavrinkit hive 1", then for each key "K <path>"
** followed by its values "V <type> <name> <data>", then "end". Each field
** is written with every byte outside "!" to "~", and "%" itself, as "%XX";
** an empty field is a lone "%". Paths run from the hive's top with "\"
** between names ("Software\Microsoft"); every key above a key is listed
** too, before it.
*/
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include "handles.h"
#include "layer.h"

namespace {

const size_t kMaxFile = 1u << 20;
const int kMaxKeys = 512;
const int kMaxValues = 4096;
const int kMaxKeyValues = 64;
const size_t kMaxName = 255;
const size_t kMaxPath = 512;
const size_t kMaxData = 16384;

const char kHead[] = "tavrinkit hive 1\n";

struct reg_value {
  int key; /* index into hive.keys */
  DWORD type;
  char name[kMaxName + 1];
  DWORD size;
  unsigned char *data;
};

struct hive {
  int key_count;
  char keys[kMaxKeys][kMaxPath + 1];
  int value_count;
  reg_value values[kMaxValues];
};

/* An open key: its path from the hive's top ("" never: that is
** HKEY_CURRENT_USER itself, which is not a handle of ours). */
struct reg_handle {
  tk_handle head;
  char path[kMaxPath + 1];
};

bool same_name(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

/* ---- the file ---- */

int hive_file(char *out, size_t size, const char *name) {
  char dir[4096];
  if (tk_registry_dir(dir, sizeof dir) != 0)
    return -1;
  int n = snprintf(out, size, "%s%s", dir, name);
  return n > 0 && (size_t)n < size ? 0 : -1;
}

void hive_free(hive *h) {
  if (!h)
    return;
  for (int i = 0; i < h->value_count; i++)
    free(h->values[i].data);
  free(h);
}

/* Reads one field at *at (up to a blank, a line end or the end) into out
** (cap bytes, NUL added); its length in *len. 0, or -1 when it is
** malformed or does not fit. */
int read_field(const char **at, const char *end, unsigned char *out, size_t cap,
               size_t *len) {
  const char *p = *at;
  size_t n = 0;
  if (p < end && *p == '%' && (p + 1 == end || p[1] == ' ' || p[1] == '\n')) {
    *at = p + 1;
    *len = 0;
    out[0] = 0;
    return 0;
  }
  while (p < end && *p != ' ' && *p != '\n') {
    unsigned c = (unsigned char)*p;
    if (c == '%') {
      unsigned v = 0;
      for (int k = 1; k <= 2; k++) {
        char d = p + k < end ? p[k] : 0;
        int digit = d >= '0' && d <= '9'   ? d - '0'
                    : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                           : -1;
        if (digit < 0)
          return -1;
        v = v * 16 + (unsigned)digit;
      }
      c = v;
      p += 3;
    } else if (c < 0x21 || c > 0x7e) {
      return -1;
    } else {
      p++;
    }
    if (n + 1 >= cap)
      return -1;
    out[n++] = (unsigned char)c;
  }
  if (n == 0)
    return -1; /* an empty field is written "%" */
  out[n] = 0;
  *at = p;
  *len = n;
  return 0;
}

/* A path of names separated by "\", none empty or longer than kMaxName. */
bool valid_path(const char *path) {
  size_t run = 0;
  if (!path[0])
    return false;
  for (const char *p = path;; p++) {
    if (*p == '\\' || *p == 0) {
      if (run == 0 || run > kMaxName)
        return false;
      if (*p == 0)
        return true;
      run = 0;
    } else {
      run++;
    }
  }
}

int find_key(const hive *h, const char *path) {
  for (int i = 0; i < h->key_count; i++)
    if (same_name(h->keys[i], path))
      return i;
  return -1;
}

int find_value(const hive *h, int key, const char *name) {
  for (int i = 0; i < h->value_count; i++)
    if (h->values[i].key == key && same_name(h->values[i].name, name))
      return i;
  return -1;
}

int key_values(const hive *h, int key) {
  int n = 0;
  for (int i = 0; i < h->value_count; i++)
    n += h->values[i].key == key;
  return n;
}

/* The key that holds path ("" for one at the top): its length. */
size_t parent_length(const char *path) {
  const char *slash = strrchr(path, '\\');
  return slash ? (size_t)(slash - path) : 0;
}

/* Parses the file's text into h (empty). ERROR_SUCCESS or ERROR_BADDB. */
LONG parse(const char *text, size_t size, hive *h) {
  const char *at = text, *end = text + size;
  size_t head = strlen(kHead);
  if (size < head || memcmp(text, kHead, head) != 0)
    return ERROR_BADDB;
  at += head;
  static unsigned char field[kMaxData + 1];
  size_t len;
  for (;;) {
    if (end - at == 4 && memcmp(at, "end\n", 4) == 0)
      return ERROR_SUCCESS;
    if (end - at < 3 || at[1] != ' ')
      return ERROR_BADDB;
    char kind = at[0];
    at += 2;
    if (kind == 'K') {
      if (h->key_count >= kMaxKeys ||
          read_field(&at, end, field, kMaxPath + 1, &len) != 0)
        return ERROR_BADDB;
      const char *path = reinterpret_cast<const char *>(field);
      size_t up = parent_length(path);
      if (strlen(path) != len || !valid_path(path) || find_key(h, path) >= 0)
        return ERROR_BADDB;
      memcpy(h->keys[h->key_count], path, len + 1);
      /* The key above is listed before it. */
      if (up) {
        h->keys[h->key_count][up] = 0;
        int above = find_key(h, h->keys[h->key_count]);
        h->keys[h->key_count][up] = '\\';
        if (above < 0)
          return ERROR_BADDB;
      }
      h->key_count++;
    } else if (kind == 'V') {
      if (h->key_count == 0 || h->value_count >= kMaxValues)
        return ERROR_BADDB;
      unsigned long type = 0;
      const char *digits = at;
      while (at < end && *at >= '0' && *at <= '9' && at - digits < 10)
        type = type * 10 + (unsigned long)(*at++ - '0');
      if (at == digits || at >= end || *at++ != ' ' || type > 0xffffffffu)
        return ERROR_BADDB;
      reg_value &v = h->values[h->value_count];
      v.key = h->key_count - 1;
      v.type = (DWORD)type;
      if (read_field(&at, end, field, kMaxName + 1, &len) != 0 ||
          strlen(reinterpret_cast<char *>(field)) != len || at >= end || *at++ != ' ')
        return ERROR_BADDB;
      memcpy(v.name, field, len + 1);
      if (find_value(h, v.key, v.name) >= 0 || key_values(h, v.key) >= kMaxKeyValues ||
          read_field(&at, end, field, kMaxData + 1, &len) != 0)
        return ERROR_BADDB;
      v.size = (DWORD)len;
      v.data = static_cast<unsigned char *>(malloc(len ? len : 1));
      if (!v.data)
        return ERROR_BADDB;
      memcpy(v.data, field, len);
      h->value_count++;
    } else {
      return ERROR_BADDB;
    }
    if (at >= end || *at++ != '\n')
      return ERROR_BADDB;
  }
}

/* Reads the hive into a new object (*out; an absent file is an empty
** hive). ERROR_SUCCESS, ERROR_BADDB, or the code of the failed read. */
LONG hive_load(hive **out) {
  *out = nullptr;
  char path[4096];
  if (hive_file(path, sizeof path, "user.hive") != 0)
    return ERROR_BAD_PATHNAME;
  hive *h = static_cast<hive *>(calloc(1, sizeof(hive)));
  if (!h)
    return ERROR_NOT_ENOUGH_MEMORY;
  size_t size = 0;
  char *text = tk_read_whole_file(path, kMaxFile, &size);
  LONG r = ERROR_SUCCESS;
  if (text)
    r = parse(text, size, h);
  else if (errno == EFBIG || errno == EINVAL || errno == EISDIR)
    r = ERROR_BADDB;
  else if (errno != ENOENT)
    r = (LONG)tk_error_from_errno(errno);
  free(text);
  if (r != ERROR_SUCCESS) {
    hive_free(h);
    return r;
  }
  *out = h;
  return ERROR_SUCCESS;
}

/* Appends a field, escaped, to out (at *n of cap); false when full. */
bool put_field(char *out, size_t cap, size_t *n, const unsigned char *bytes, size_t len) {
  static const char hex[] = "0123456789ABCDEF";
  if (len == 0) {
    if (*n + 1 > cap)
      return false;
    out[(*n)++] = '%';
    return true;
  }
  for (size_t i = 0; i < len; i++) {
    unsigned c = bytes[i];
    if (c >= 0x21 && c <= 0x7e && c != '%') {
      if (*n + 1 > cap)
        return false;
      out[(*n)++] = (char)c;
    } else {
      if (*n + 3 > cap)
        return false;
      out[(*n)++] = '%';
      out[(*n)++] = hex[c >> 4];
      out[(*n)++] = hex[c & 15];
    }
  }
  return true;
}

bool put_text(char *out, size_t cap, size_t *n, const char *text) {
  size_t len = strlen(text);
  if (*n + len > cap)
    return false;
  memcpy(out + *n, text, len);
  *n += len;
  return true;
}

/* Writes h as the hive's file. ERROR_SUCCESS; ERROR_REGISTRY_QUOTA_LIMIT
** when its text would pass kMaxFile; ERROR_CANTWRITE (or the system's
** code) when it cannot be written. */
LONG hive_store(const hive *h) {
  char *text = static_cast<char *>(malloc(kMaxFile));
  if (!text)
    return ERROR_NOT_ENOUGH_MEMORY;
  size_t n = 0;
  bool fits = put_text(text, kMaxFile, &n, kHead);
  for (int k = 0; fits && k < h->key_count; k++) {
    const char *key = h->keys[k];
    fits = put_text(text, kMaxFile, &n, "K ") &&
           put_field(text, kMaxFile, &n, reinterpret_cast<const unsigned char *>(key),
                     strlen(key)) &&
           put_text(text, kMaxFile, &n, "\n");
    for (int i = 0; fits && i < h->value_count; i++) {
      const reg_value &v = h->values[i];
      if (v.key != k)
        continue;
      char type[16];
      snprintf(type, sizeof type, "V %u ", (unsigned)v.type);
      fits = put_text(text, kMaxFile, &n, type) &&
             put_field(text, kMaxFile, &n,
                       reinterpret_cast<const unsigned char *>(v.name), strlen(v.name)) &&
             put_text(text, kMaxFile, &n, " ") &&
             put_field(text, kMaxFile, &n, v.data, v.size) &&
             put_text(text, kMaxFile, &n, "\n");
    }
  }
  fits = fits && put_text(text, kMaxFile, &n, "end\n");
  if (!fits) {
    free(text);
    return ERROR_REGISTRY_QUOTA_LIMIT;
  }
  char dir[4096], path[4096];
  LONG r = ERROR_SUCCESS;
  if (tk_registry_dir(dir, sizeof dir) != 0 ||
      hive_file(path, sizeof path, "user.hive") != 0)
    r = ERROR_BAD_PATHNAME;
  else if (tk_make_dirs(dir) != 0 || tk_write_file_atomic(path, text, n) != 0)
    r = errno == ENOSPC || errno == EDQUOT || errno == EACCES || errno == EROFS
            ? (LONG)tk_error_from_errno(errno)
            : ERROR_CANTWRITE;
  free(text);
  if (r != ERROR_SUCCESS)
    return r;
  /* The new name is on the disk before the change is reported done. */
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0)
    close(fd);
  return synced ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

/* Holds the hive's lock for a change: its descriptor, or -1 with the code
** in *code. */
int hive_lock(LONG *code) {
  char dir[4096], path[4096];
  if (tk_registry_dir(dir, sizeof dir) != 0 ||
      hive_file(path, sizeof path, "user.lock") != 0) {
    *code = ERROR_BAD_PATHNAME;
    return -1;
  }
  int fd = -1;
  if (tk_make_dirs(dir) == 0)
    fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  while (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0)
    *code = (LONG)tk_error_from_errno(errno);
  return fd;
}

void hive_unlock(int fd) {
  if (fd >= 0)
    close(fd); /* lets the lock go */
}

/* ---- keys ---- */

/* The path of an open key ("" for HKEY_CURRENT_USER), or null. */
const char *key_path(HKEY key) {
  if (key == HKEY_CURRENT_USER)
    return "";
  tk_handle *t = tk_handle_get(key, TK_HANDLE_REGKEY);
  return t ? reinterpret_cast<reg_handle *>(t)->path : nullptr;
}

/* base + "\" + sub into out; sub null or "" gives base. */
LONG join(const char *base, const char *sub, char *out) {
  if (!sub || !sub[0]) {
    snprintf(out, kMaxPath + 1, "%s", base);
    return ERROR_SUCCESS;
  }
  if (!valid_path(sub))
    return ERROR_BAD_PATHNAME;
  int n = snprintf(out, kMaxPath + 1, "%s%s%s", base, base[0] ? "\\" : "", sub);
  return n > 0 && (size_t)n <= kMaxPath ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

bool key_exists(const hive *h, const char *path) {
  return !path[0] || find_key(h, path) >= 0;
}

void destroy_handle(tk_handle *t) { free(reinterpret_cast<reg_handle *>(t)); }

LONG new_handle(const char *path, PHKEY result) {
  reg_handle *k = static_cast<reg_handle *>(calloc(1, sizeof(reg_handle)));
  if (!k)
    return ERROR_NOT_ENOUGH_MEMORY;
  k->head.magic = TK_HANDLE_MAGIC;
  k->head.kind = TK_HANDLE_REGKEY;
  k->head.destroy = destroy_handle;
  snprintf(k->path, sizeof k->path, "%s", path);
  *result = k;
  return ERROR_SUCCESS;
}

/* Adds path and every missing key above it. *made: whether path was. */
LONG add_keys(hive *h, const char *path, bool *made) {
  *made = false;
  char part[kMaxPath + 1];
  for (size_t i = 0;; i++) {
    if (path[i] != '\\' && path[i] != 0)
      continue;
    memcpy(part, path, i);
    part[i] = 0;
    if (find_key(h, part) < 0) {
      if (h->key_count >= kMaxKeys)
        return ERROR_REGISTRY_QUOTA_LIMIT;
      memcpy(h->keys[h->key_count++], part, i + 1);
      *made = path[i] == 0;
    }
    if (path[i] == 0)
      return ERROR_SUCCESS;
  }
}

/* A change of the hive: its lock held, the hive read, change(h, ctx)
** applied and the result stored when change sets *store. */
LONG change_hive(LONG (*change)(hive *h, void *ctx, int *store), void *ctx) {
  LONG r;
  int fd = hive_lock(&r);
  if (fd < 0)
    return r;
  hive *h;
  r = hive_load(&h);
  int store = 0;
  if (r == ERROR_SUCCESS)
    r = change(h, ctx, &store);
  if (r == ERROR_SUCCESS && store)
    r = hive_store(h);
  hive_free(h);
  hive_unlock(fd);
  return r;
}

struct create_args {
  const char *base;
  const char *path;
  bool made;
};

LONG create_change(hive *h, void *ctx, int *store) {
  create_args *a = static_cast<create_args *>(ctx);
  if (!key_exists(h, a->base))
    return ERROR_KEY_DELETED;
  LONG r = add_keys(h, a->path, &a->made);
  *store = r == ERROR_SUCCESS && a->made; /* a key that is there has its parents */
  return r;
}

struct set_args {
  const char *path;
  const char *name;
  DWORD type;
  const BYTE *data;
  DWORD size;
};

LONG set_change(hive *h, void *ctx, int *store) {
  set_args *a = static_cast<set_args *>(ctx);
  int key = find_key(h, a->path);
  if (key < 0)
    return ERROR_KEY_DELETED;
  unsigned char *copy = static_cast<unsigned char *>(malloc(a->size ? a->size : 1));
  if (!copy)
    return ERROR_NOT_ENOUGH_MEMORY;
  if (a->size)
    memcpy(copy, a->data, a->size);
  int at = find_value(h, key, a->name);
  if (at < 0) {
    if (h->value_count >= kMaxValues || key_values(h, key) >= kMaxKeyValues) {
      free(copy);
      return ERROR_REGISTRY_QUOTA_LIMIT;
    }
    at = h->value_count++;
    h->values[at].key = key;
    snprintf(h->values[at].name, sizeof h->values[at].name, "%s", a->name);
  } else {
    free(h->values[at].data);
  }
  h->values[at].type = a->type;
  h->values[at].size = a->size;
  h->values[at].data = copy;
  *store = 1;
  return ERROR_SUCCESS;
}

LONG delete_change(hive *h, void *ctx, int *store) {
  const char *path = static_cast<const char *>(ctx);
  int key = find_key(h, path);
  if (key < 0)
    return ERROR_FILE_NOT_FOUND;
  size_t len = strlen(path);
  for (int i = 0; i < h->key_count; i++)
    if (strlen(h->keys[i]) > len && h->keys[i][len] == '\\' &&
        strncasecmp(h->keys[i], path, len) == 0)
      return ERROR_ACCESS_DENIED;
  /* Its values go, and the keys after it move up one place. */
  int kept = 0;
  for (int i = 0; i < h->value_count; i++) {
    reg_value v = h->values[i];
    if (v.key == key) {
      free(v.data);
      continue;
    }
    if (v.key > key)
      v.key--;
    h->values[kept++] = v;
  }
  h->value_count = kept;
  memmove(h->keys[key], h->keys[key + 1],
          (size_t)(h->key_count - key - 1) * sizeof h->keys[0]);
  h->key_count--;
  *store = 1;
  return ERROR_SUCCESS;
}

} // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR, DWORD options,
                     REGSAM, const LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  const char *base = key_path(key);
  if (!base)
    return ERROR_INVALID_HANDLE;
  if (!result || reserved || options != REG_OPTION_NON_VOLATILE)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  char path[kMaxPath + 1];
  LONG r = join(base, subkey, path);
  if (r != ERROR_SUCCESS)
    return r;
  if (!path[0])
    return ERROR_INVALID_PARAMETER; /* the hive's top is no key of ours */
  create_args a = {base, path, false};
  r = change_hive(create_change, &a);
  if (r == ERROR_SUCCESS)
    r = new_handle(path, result);
  if (r == ERROR_SUCCESS && disposition)
    *disposition = a.made ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return r;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD, REGSAM, PHKEY result) {
  const char *base = key_path(key);
  if (!base)
    return ERROR_INVALID_HANDLE;
  if (!result)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  char path[kMaxPath + 1];
  LONG r = join(base, subkey, path);
  if (r != ERROR_SUCCESS)
    return r;
  if (!path[0]) {
    *result = HKEY_CURRENT_USER;
    return ERROR_SUCCESS;
  }
  hive *h;
  r = hive_load(&h);
  if (r != ERROR_SUCCESS)
    return r;
  bool there = key_exists(h, path), base_there = key_exists(h, base);
  hive_free(h);
  if (!there)
    return base_there ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  return new_handle(path, result);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE *data,
                    DWORD size) {
  const char *path = key_path(key);
  if (!path)
    return ERROR_INVALID_HANDLE;
  if (reserved || (!data && size) || (name && strlen(name) > kMaxName))
    return ERROR_INVALID_PARAMETER;
  if (!path[0])
    return ERROR_ACCESS_DENIED;
  if (size > kMaxData)
    return ERROR_REGISTRY_QUOTA_LIMIT;
  set_args a = {path, name ? name : "", type, data, size};
  return change_hive(set_change, &a);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size) {
  const char *path = key_path(key);
  if (!path)
    return ERROR_INVALID_HANDLE;
  if (reserved || (data && !size))
    return ERROR_INVALID_PARAMETER;
  hive *h;
  LONG r = hive_load(&h);
  if (r != ERROR_SUCCESS)
    return r;
  int k = path[0] ? find_key(h, path) : -1;
  int at = k >= 0 ? find_value(h, k, name ? name : "") : -1;
  if (path[0] && k < 0)
    r = ERROR_KEY_DELETED;
  else if (at < 0)
    r = ERROR_FILE_NOT_FOUND;
  else {
    const reg_value &v = h->values[at];
    if (type)
      *type = v.type;
    if (data && *size < v.size)
      r = ERROR_MORE_DATA;
    else if (data)
      memcpy(data, v.data, v.size);
    if (size)
      *size = v.size;
  }
  hive_free(h);
  return r;
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subkey) {
  const char *base = key_path(key);
  if (!base)
    return ERROR_INVALID_HANDLE;
  if (!subkey || !subkey[0])
    return ERROR_INVALID_PARAMETER;
  char path[kMaxPath + 1];
  LONG r = join(base, subkey, path);
  if (r != ERROR_SUCCESS)
    return r;
  /* A key that is not there needs no lock and no write. */
  hive *h;
  r = hive_load(&h);
  bool there = r == ERROR_SUCCESS && find_key(h, path) >= 0;
  hive_free(h);
  if (r != ERROR_SUCCESS)
    return r;
  return there ? change_hive(delete_change, path) : ERROR_FILE_NOT_FOUND;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved,
                   LPSTR key_class, LPDWORD class_size, PFILETIME last_write) {
  const char *path = key_path(key);
  if (!path)
    return ERROR_INVALID_HANDLE;
  if (!name || !name_size || reserved)
    return ERROR_INVALID_PARAMETER;
  hive *h;
  LONG r = hive_load(&h);
  if (r != ERROR_SUCCESS)
    return r;
  if (!key_exists(h, path)) {
    hive_free(h);
    return ERROR_KEY_DELETED;
  }
  /* The names of the keys right below path, in the order of their names. */
  size_t len = strlen(path), skip = len ? len + 1 : 0;
  static const char *below[kMaxKeys];
  int count = 0;
  for (int i = 0; i < h->key_count; i++) {
    const char *k = h->keys[i];
    if (strlen(k) > skip &&
        (!len || (k[len] == '\\' && strncasecmp(k, path, len) == 0)) &&
        !strchr(k + skip, '\\'))
      below[count++] = k + skip;
  }
  std::sort(below, below + count,
            [](const char *a, const char *b) { return strcasecmp(a, b) < 0; });
  if (index >= (DWORD)count) {
    r = ERROR_NO_MORE_ITEMS;
  } else {
    size_t n = strlen(below[index]);
    if (n + 1 > *name_size) {
      r = ERROR_MORE_DATA;
    } else {
      memcpy(name, below[index], n + 1);
      *name_size = (DWORD)n;
      if (key_class && class_size && *class_size)
        key_class[0] = 0;
      if (class_size)
        *class_size = 0;
      if (last_write)
        memset(last_write, 0, sizeof *last_write);
    }
  }
  hive_free(h);
  return r;
}

LONG RegCloseKey(HKEY key) {
  if (key == HKEY_CURRENT_USER)
    return ERROR_SUCCESS;
  tk_handle *t = tk_handle_get(key, TK_HANDLE_REGKEY);
  if (!t)
    return ERROR_INVALID_HANDLE;
  tk_handle_close(t);
  return ERROR_SUCCESS;
}
