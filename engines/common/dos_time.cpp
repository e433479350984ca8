#include "engines/common/dos_time.h"

namespace kiv::engine {

bool LocalFromUnix(int64_t unixTime, LocalDateTime &out) {
    // A listing asks for one entry after another, and entries of one folder
    // or package mostly share their time: the last answer is kept, with the
    // zone it was made in (tzset() changes tzname and timezone), since each
    // localtime_r costs hundreds of instructions and a lock.
    struct Last {
        int64_t unixTime = 0;
        const char *zone = nullptr;
        long offset = 0;
        LocalDateTime local;
        bool valid = false;
    };
    thread_local Last last;
    if (last.valid && last.unixTime == unixTime && last.zone == tzname[0] &&
        last.offset == timezone) {
        out = last.local;
        return true;
    }
    const time_t t = time_t(unixTime);
    struct tm tm {};
    if (localtime_r(&t, &tm) == nullptr)
        return false;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    last = {unixTime, tzname[0], timezone, out, true};
    return true;
}

int64_t UnixFromDos(DosDateTime dos) {
    const LocalDateTime p = SplitDosDateTime(dos);
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.hour > 23 || p.minute > 59 || p.second > 59)
        return -1;
    struct tm tm {};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    return int64_t(t);
}

int64_t DosTimeConverter::ToUnix(DosDateTime dos) {
    const LocalDateTime p = SplitDosDateTime(dos);
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.hour > 23 || p.minute > 59 || p.second > 59)
        return -1;
    if (dos.date != date_ || p.hour != hour_) {
        date_ = dos.date;
        hour_ = p.hour;
        base_ = UnixFromDos({dos.date, uint16_t(p.hour << 11)});
        // The hour's last second must still read as that hour of that day:
        // else the hour does not exist, or the offset changes within it.
        LocalDateTime last;
        steady_ = base_ != -1 && LocalFromUnix(base_ + 3599, last) && last.year == p.year &&
                  last.month == p.month && last.day == p.day && last.hour == p.hour &&
                  last.minute == 59 && last.second == 59;
    }
    if (!steady_)
        return UnixFromDos(dos);
    return base_ + p.minute * 60 + p.second;
}

DosDateTime DosFromUnix(int64_t unixTime) {
    LocalDateTime p;
    if (!LocalFromUnix(unixTime, p) || p.year < 1980)
        return {uint16_t((0 << 9) | (1 << 5) | 1), 0};
    if (p.year > 2107)
        return {uint16_t((127 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)};
    DosDateTime dos;
    dos.date = uint16_t(((p.year - 1980) << 9) | (p.month << 5) | p.day);
    dos.time = uint16_t((p.hour << 11) | (p.minute << 5) | (p.second / 2));
    return dos;
}

}  // namespace kiv::engine
