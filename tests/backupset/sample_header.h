// A set header with every field in use, for the tests of the record.
#pragma once

#include <cstring>

#include "backupset/header.h"

inline struct hdr sample() {
  struct hdr h {};
  h.diskNum = 2;
  h.numDisks = 3;
  h.filesTotal = 0xA1B2;
  h.bytesTotal = 0x01020304;
  h.status = 10;
  std::strcpy(h.path, "C:\\DOC\\");
  std::strcpy(h.est, "20 Dec 03:12:45 1992");
  std::strcpy(h.split_start_path, "A:\\C\\DOC\\BIG.{01");
  std::strcpy(h.split_end_path, "A:\\C\\DOC\\END.TXT");
  std::strcpy(h.source_drives, "CD");
  return h;
}
