/*
** The list of programs' side of an entry, as Windows works it: the entry
** of ours in the current user's uninstall key whose InstallLocation is
** FOLDER, read with the wide registry calls, and its command started with
** CreateProcessW as the list of programs starts it. A peer of the
** installer's own registry calls, which it does not use.
**
**   run_entry show FOLDER     prints DisplayName and DisplayVersion (UTF-8,
**                             a line each); 1 when there is no entry
**   run_entry run FOLDER      runs UninstallString, waits, exits with its
**   run_entry quiet FOLDER    status (QuietUninstallString for quiet)
**   run_entry absent FOLDER   0 when no entry names FOLDER, else 1
**
** FOLDER is compared without letter case, "/" and "\" alike, without a
** closing separator.
*/
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <string>

namespace {

const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::wstring normal(std::wstring path) {
  for (wchar_t &c : path)
    if (c == L'/')
      c = L'\\';
  while (path.size() > 3 && path.back() == L'\\')
    path.pop_back();
  return path;
}

std::wstring text_value(HKEY key, const wchar_t *name) {
  wchar_t data[4096];
  DWORD size = sizeof data - sizeof(wchar_t), type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(data),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return L"";
  data[size / sizeof(wchar_t)] = 0;
  return data;
}

/* The entry of ours for folder, open for reading, or null. */
HKEY find_entry(const std::wstring &folder) {
  HKEY list;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kUninstall, 0, KEY_READ, &list) != ERROR_SUCCESS)
    return nullptr;
  HKEY found = nullptr;
  for (DWORD i = 0; !found; i++) {
    wchar_t name[256];
    DWORD size = 256;
    if (RegEnumKeyExW(list, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    HKEY key;
    if (wcsncmp(name, L"Tavrinkit-", 10) != 0 ||
        RegOpenKeyExW(list, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
      continue;
    if (_wcsicmp(normal(text_value(key, L"InstallLocation")).c_str(), folder.c_str()) ==
        0)
      found = key;
    else
      RegCloseKey(key);
  }
  RegCloseKey(list);
  return found;
}

void put_utf8(const std::wstring &text) {
  char out[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), out, sizeof out,
                              nullptr, nullptr);
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out, n > 0 ? (DWORD)n : 0, &written,
            nullptr);
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\n", 1, &written, nullptr);
}

int run(const std::wstring &command) {
  std::wstring line = command;
  STARTUPINFOW start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  PROCESS_INFORMATION child;
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &start, &child)) {
    fprintf(stderr, "run_entry: the command cannot be started (%lu)\n",
            (unsigned long)GetLastError());
    return 125;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 125;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return (int)status;
}

} // namespace

int main() {
  int argc = 0;
  wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 3) {
    fprintf(stderr, "usage: run_entry show|run|quiet|absent FOLDER\n");
    return 2;
  }
  std::wstring what = argv[1];
  HKEY entry = find_entry(normal(argv[2]));
  if (what == L"absent") {
    if (entry)
      RegCloseKey(entry);
    return entry ? 1 : 0;
  }
  if (!entry) {
    fprintf(stderr, "run_entry: no entry names the folder\n");
    return 1;
  }
  int status = 0;
  if (what == L"show") {
    put_utf8(text_value(entry, L"DisplayName"));
    put_utf8(text_value(entry, L"DisplayVersion"));
  } else if (what == L"run" || what == L"quiet") {
    std::wstring command =
        text_value(entry, what == L"run" ? L"UninstallString" : L"QuietUninstallString");
    RegCloseKey(entry);
    return run(command);
  } else {
    status = 2;
  }
  RegCloseKey(entry);
  return status;
}
