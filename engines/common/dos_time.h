#pragma once
// MS-DOS date and time fields of ZIP headers (local time, two-second steps,
// years 1980 to 2107) and their conversion to and from Unix time.
#include <cstdint>
#include <ctime>

namespace kiv::engine {

struct DosDateTime {
    uint16_t date = 0;  // bits 15-9 year-1980, 8-5 month, 4-0 day
    uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds/2
};

// Broken-down local time of an entry, with a four-digit year.
struct LocalDateTime {
    int year = 1980;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The fields as they stand (no validation: a month of 0 stays 0). Inline:
// the control's bridge splits the DOS time of entry records with it too.
inline LocalDateTime SplitDosDateTime(DosDateTime dos) {
    LocalDateTime t;
    t.year = 1980 + (dos.date >> 9);
    t.month = (dos.date >> 5) & 0x0F;
    t.day = dos.date & 0x1F;
    t.hour = dos.time >> 11;
    t.minute = (dos.time >> 5) & 0x3F;
    t.second = (dos.time & 0x1F) * 2;
    return t;
}

// Local time of a Unix time; false when the time cannot be broken down.
bool LocalFromUnix(int64_t unixTime, LocalDateTime &out);

// Unix time of a DOS date and time read as local time; -1 when the fields do
// not form a date (month or day 0, for example).
int64_t UnixFromDos(DosDateTime dos);

// UnixFromDos for many entries in a row, on one thread. The C library's
// conversion takes a process-wide lock on every call, which makes parallel
// workers wait on each other; this converts each local hour once and adds
// the minutes and seconds. Exact: an hour in which the zone's offset changes
// is converted entry by entry.
class DosTimeConverter {
  public:
    int64_t ToUnix(DosDateTime dos);

  private:
    uint16_t date_ = 0;
    int hour_ = -1;        // the hour whose start is in base_; -1: none
    bool steady_ = false;  // no change of offset within that hour
    int64_t base_ = 0;
};

// DOS fields of a Unix time in local time, clamped to 1980-01-01 00:00:00
// and 2107-12-31 23:59:58; odd seconds round down.
DosDateTime DosFromUnix(int64_t unixTime);

}  // namespace kiv::engine
