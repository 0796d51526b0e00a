#include "tildscan/date_parser.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr const char* kNullString = "Null string";
constexpr const char* kAlphabetic =
    "Alphabetic characters other than unique months, am or pm not permitted";
constexpr const char* kIllegalHours = "Illegal hours";
constexpr const char* kIllegalMinute = "Illegal minute value";
constexpr const char* kIllegalDay = "Illegal day value";
constexpr const char* kIllegalMonth = "Illegal month value";
constexpr const char* kIllegalYear = "Illegal year value";
constexpr const char* kGarbage = "Garbage after date";
constexpr const char* kStateValueWrong = "System error - state value wrong";
constexpr const char* kWrongTokenType = "System error - wrong token type";
constexpr const char* kWrongState = "System error - wrong state";

// Index 0 is the December of the year before, so that stepping back from
// January finds its length without a special case.
constexpr int kDaysInMonth[2][13] = {
    {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[13] = {"Illegal month", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul",           "Aug", "Sep", "Oct", "Nov", "Dec"};

// A typed number or amount above this lands outside every legal year
// anyway; holding it here keeps the arithmetic from overflowing.
constexpr int kNumberCap = 999999;

int char_type(char c) {
  if (c == '\0') return kCharEnd;
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return kCharSeparator;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return kCharLetter;
  if (c >= '0' && c <= '9') return kCharDigit;
  return kCharOther;
}

bool only_separators_left(const char* pos) {
  while (char_type(*pos) == kCharSeparator) ++pos;
  return *pos == '\0';
}

int16_t clamp16(long long v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(v);
}

int token_value(const DateToken& token) {
  long long v = 0;
  for (int i = 0; i < token.length; ++i) {
    v = v * 10 + (token.text[i] - '0');
    if (v > kNumberCap) return kNumberCap;
  }
  return static_cast<int>(v);
}

long long floor_div(long long a, long long b) {
  long long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// What a word means, by its first letters: a month (1 to 12), 0 for a word
// that is ignored here, -1 for pm, -2 for a word not accepted in this state.
constexpr int kWordIgnored = 0;
constexpr int kWordPm = -1;
constexpr int kWordRefused = -2;

int classify_word(const char* w, int state) {
  const char c1 = w[1];
  const char c2 = c1 ? w[2] : '\0';
  switch (w[0]) {
    case 'd':
      return 12;
    case 'f':
      return 2;
    case 'n':
      return 11;
    case 'o':
      return 10;
    case 's':
      return 9;
    case 'j':
      if (c1 == 'a') return 1;
      if (c1 == 'u' && c2 == 'n') return 6;
      if (c1 == 'u' && c2 == 'l') return 7;
      return kWordRefused;
    case 'm':
      if (c1 == 'a' && c2 == 'r') return 3;
      if (c1 == 'a' && c2 == 'y') return 5;
      return kWordRefused;
    case 'a':
      if (c1 == 'p') return 4;
      if (c1 == 'u') return 8;
      if (c1 == 'm') return kWordIgnored;
      if (c1 == '\0') {
        return (state == kFieldDay || state == kFieldMonth) ? kWordRefused : kWordIgnored;
      }
      return kWordRefused;
    case 'p':
      if (c1 == 'm' || c1 == '\0') return state <= kFieldDay ? kWordPm : kWordRefused;
      return kWordRefused;
    default:
      return kWordRefused;
  }
}

// Moves the day into its month, stepping whole months forward or back and
// carrying into the year. The direction follows from where the day lies,
// not from the sign of the amount, so a day that was already past the end
// of its month is brought back instead of being pushed further away.
void normalize_day(int* day, int* month, int* year) {
  // Whole 400-year cycles first, so that a large amount does not walk
  // month by month.
  constexpr int kCycleDays = 146097;
  while (*day > kCycleDays + 31) {
    *day -= kCycleDays;
    *year += 400;
  }
  while (*day < -kCycleDays) {
    *day += kCycleDays;
    *year -= 400;
  }
  for (;;) {
    if (*day < 1) {
      *day += days_in_month(*month - 1, *year);
      --*month;
    } else if (*day > days_in_month(*month, *year)) {
      *day -= days_in_month(*month, *year);
      ++*month;
    } else {
      return;
    }
    if (*month < 1) {
      *month += 12;
      --*year;
    } else if (*month > 12) {
      *month -= 12;
      ++*year;
    }
  }
}

}  // namespace

bool next_date_token(const char** pos, DateToken* token) {
  token->type = kCharOther;
  token->following = kCharEnd;
  token->length = 0;
  token->text[0] = '\0';
  const char* p = *pos;
  while (char_type(*p) == kCharSeparator) ++p;
  if (*p == '\0') {
    *pos = p;
    return false;
  }
  const int first = char_type(*p);
  token->type = (first == kCharLetter || first == kCharDigit) ? first : kCharOther;
  int n = 0;
  token->text[n++] = *p++;
  if (token->type != kCharOther) {
    while (n < kDateTokenMax && char_type(*p) == token->type) token->text[n++] = *p++;
  }
  token->text[n] = '\0';
  token->length = n;
  token->following = char_type(*p);
  *pos = p;
  return true;
}

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int month, int year) {
  if (month < 0 || month > 12) return 31;
  return kDaysInMonth[is_leap_year(year) ? 1 : 0][month];
}

int day_number(const DateTime& date) {
  const int month = (date.month >= 1 && date.month <= 12) ? date.month : 0;
  const int years = date.year - 1980;
  const int leaps_before = years > 0 ? (years + 3) / 4 : 0;
  return 365 * years + date.day + kDaysBeforeMonth[is_leap_year(date.year) ? 1 : 0][month] +
         leaps_before;
}

const char* weekday_name(const DateTime& date) {
  int w = (day_number(date) + 1) % 7;
  if (w < 0) w += 7;
  return kWeekdays[w];
}

const char* month_name(int month) {
  return kMonths[(month >= 1 && month <= 12) ? month : 0];
}

std::string format_date(const DateTime& date) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %d %s %d", weekday_name(date), date.day,
                month_name(date.month), date.year);
  return buf;
}

std::string format_time_and_date(const DateTime& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%s%d on ", date.hour, date.min < 10 ? "0" : "", date.min);
  return buf + format_date(date);
}

int add_to_field(int n, DateTime* date, int field) {
  if (field < 0 || field > kFieldYear) return 1;
  long long carry = n;
  // The fields below the day, from the smallest up: hundredths, seconds,
  // minutes, hours; each overflow carries into the next.
  while (field == kFieldHundredths || field == kFieldSeconds || field == kFieldMinute ||
         field == kFieldHour) {
    int16_t* value = nullptr;
    int range = 0;
    int next = 0;
    switch (field) {
      case kFieldHundredths:
        value = &date->hsec;
        range = 100;
        next = kFieldSeconds;
        break;
      case kFieldSeconds:
        value = &date->sec;
        range = 60;
        next = kFieldMinute;
        break;
      case kFieldMinute:
        value = &date->min;
        range = 60;
        next = kFieldHour;
        break;
      default:
        value = &date->hour;
        range = 24;
        next = kFieldDay;
        break;
    }
    const long long v = *value + carry;
    if (v >= 0 && v < range) {
      *value = static_cast<int16_t>(v);
      return 0;
    }
    const long long q = floor_div(v, range);
    *value = static_cast<int16_t>(v - q * range);
    carry = q;
    field = next;
  }
  if (field == kFieldDay) {
    long long d = date->day + carry;
    int year = date->year;
    // An hour carry is at most a few thousand days; anything beyond a few
    // cycles only lands outside every legal year, so hold it there.
    if (d > 10 * 146097LL) d = 10 * 146097LL;
    if (d < -10 * 146097LL) d = -10 * 146097LL;
    int day = static_cast<int>(d);
    int month = (date->month >= 1 && date->month <= 12) ? date->month : 1;
    if (date->month == 0) {
      // Month 0 stands for the December before, as the tables have it.
      month = 12;
      --year;
    }
    normalize_day(&day, &month, &year);
    date->day = static_cast<int16_t>(day);
    date->month = static_cast<int16_t>(month);
    date->year = clamp16(year);
    return 0;
  }
  if (field == kFieldMonth) {
    const long long m = date->month + carry;
    if (m < 1 || m > 12) {
      const long long q = floor_div(m - 1, 12);
      date->month = static_cast<int16_t>(m - 12 * q);
      date->year = clamp16(date->year + q);
    } else {
      date->month = static_cast<int16_t>(m);
    }
    return 0;
  }
  date->year = clamp16(date->year + carry);
  return 0;
}

const char* parse_date(const char* text, DateTime* date, int start_state) {
  if (text == nullptr) return kNullString;
  const char* pos = text;
  int state = start_state;
  bool ready = true;
  bool month_first = false;
  bool pm = false;
  bool stopped_early = false;  // ended after the year or by passing it, text maybe left
  int last_following = kCharEnd;
  DateToken token;

  while (next_date_token(&pos, &token)) {
    for (int i = 0; i < token.length; ++i) {
      if (token.text[i] >= 'A' && token.text[i] <= 'Z') token.text[i] += 'a' - 'A';
    }
    last_following = token.following;
    bool advance = false;
    if (token.type == kCharLetter) {
      const int word = classify_word(token.text, state);
      if (word == kWordRefused) return kAlphabetic;
      if (word == kWordPm) {
        pm = true;
      } else if (word > 0) {
        date->month = static_cast<int16_t>(word);
        if (state == kFieldMonth) {
          state = kFieldYear;
        } else {
          month_first = true;
        }
      }
      // Any word stands for a field of its own (am and pm too), so the
      // separator after it only separates: "pm/3" is the 3rd, not March.
      ready = false;
      continue;
    }
    if (token.type == kCharOther) {
      const char c = token.text[0];
      if (c == '+' || c == '-') {
        int amount = 1;
        if (token.following == kCharDigit) {
          DateToken number;
          next_date_token(&pos, &number);
          amount = token_value(number);
          last_following = number.following;
        }
        const int n = (c == '-') ? -amount : amount;
        if (state == kFieldHour && only_separators_left(pos)) state = kFieldMinute;
        if (add_to_field(n, date, state) != 0) return kStateValueWrong;
        ready = false;
        advance = true;
      } else if (c == '=') {
        if (state == kFieldHour && only_separators_left(pos)) state = kFieldMinute;
        ready = false;
        advance = true;
      } else if (!ready) {
        ready = true;
      } else {
        // A second separator in a row skips the field, which keeps its default.
        advance = true;
      }
    } else if (token.type == kCharDigit) {
      const bool long_number = token.length > 2;
      if (long_number && state != kFieldYear) {
        // Runs of digits split in twos from the right: 030393 is 03 03 93.
        const int take = (token.length % 2 == 1) ? 1 : 2;
        pos -= token.length - take;
        token.length = take;
        token.text[take] = '\0';
        token.following = kCharDigit;
        last_following = kCharDigit;
      }
      const int value = token_value(token);
      ready = false;
      switch (state) {
        case kFieldHour:
          if (long_number || !only_separators_left(pos)) {
            if (value > 23) return kIllegalHours;
            date->hour = static_cast<int16_t>(value);
          } else {
            state = kFieldMinute;
            if (value > 59) return kIllegalMinute;
            date->min = static_cast<int16_t>(value);
          }
          break;
        case kFieldMinute:
          if (value > 59) return kIllegalMinute;
          date->min = static_cast<int16_t>(value);
          break;
        case kFieldDay:
          if (value > 31) return kIllegalDay;
          date->day = static_cast<int16_t>(value);
          break;
        case kFieldMonth:
          if (value > 12) return kIllegalMonth;
          date->month = static_cast<int16_t>(value);
          break;
        case kFieldYear: {
          int year = value;
          if (year < 80) {
            year += 2000;
          } else if (year < 100) {
            year += 1900;
          }
          date->year = clamp16(year);
          stopped_early = true;
          break;
        }
        default:
          return kWrongState;
      }
      if (stopped_early) break;
      advance = true;
    } else {
      return kWrongTokenType;
    }
    if (advance) {
      if (month_first && state == kFieldDay) ++state;
      ++state;
      if (state > kFieldYear) {
        stopped_early = true;
        break;
      }
    }
  }

  if (stopped_early && (last_following == kCharLetter || last_following == kCharDigit ||
                        last_following == kCharOther)) {
    return kGarbage;
  }
  if (date->year < 1980 || date->year > 2099) return kIllegalYear;
  if (date->day > days_in_month(date->month, date->year)) return kIllegalDay;
  if (pm && date->hour <= 12) add_to_field(12, date, kFieldHour);
  return nullptr;
}
