#!/usr/bin/env bash
# The services test's cases for a profile without a Documents folder, as a
# user who deleted it leaves it. Wine makes Documents a link to the home
# folder; the link is taken away from the Linux side, since a rename from
# Windows would move the home folder it leads to.
#
#   without_documents.sh SERVICES_TEST_EXE
set -euo pipefail
exe="$1"
documents="$WINEPREFIX/drive_c/users/${USER:-$(id -un)}/Documents"
if [ -L "$documents" ]; then
  rm "$documents"
else
  rmdir "$documents"
fi
wine "$exe" --gtest_filter='WithoutDocuments.*'
