#pragma once
// The shared vocabulary of the client: the API action names, the six network
// lines in their three forms, the session state and the countdown text.
// Texts are UTF-8 inside the program.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace halvorn {

// Index = action number; it also numbers the message section "WT<n>".
inline constexpr std::array<std::string_view, 10> ApiActions{
    "Info.Version",  "Domain.Create", "Domain.List",   "Domain.Remove", "Domain.Status",
    "Record.Create", "Record.List",   "Record.Modify", "Record.Remove", "Record.Status",
};

enum Action : std::uint8_t {
    kInfoVersion = 0,
    kDomainCreate = 1,
    kDomainList = 2,
    kDomainRemove = 3,
    kDomainStatus = 4,
    kRecordCreate = 5,
    kRecordList = 6,
    kRecordModify = 7,
    kRecordRemove = 8,
    kRecordStatus = 9,
};

// Index = line number, also the position of the line's box in the record editor.
inline constexpr std::array<std::string_view, 6> LineCodes{"default", "tel", "cnc", "edu", "cmc", "foreign"};
inline constexpr std::array<std::string_view, 6> LineLabels{"默认", "电信", "网通", "教育网", "移动", "国外"};

// A fixed name=value list looked up by name without regard to letter case;
// a missing name gives the empty text.
class ValueList {
public:
    template <std::size_t N>
    constexpr explicit ValueList(const std::array<std::pair<std::string_view, std::string_view>, N>& entries)
        : entries_(entries.data()), count_(N) {}

    std::string Value(std::string_view name) const;

private:
    const std::pair<std::string_view, std::string_view>* entries_;
    std::size_t count_;
};

// Line code -> label, and label -> line number as decimal text.
const ValueList& R_lines();
const ValueList& R_LineNos();

// The process-wide session values; there is exactly one of them per process
// (Session()), handed by reference to whatever needs it. What the update
// passes leave (IPValid, CurrentIP, the countdown) is the client core's
// PassState (core/PassState.h).
struct SessionState {
    std::string UserName;
    std::string UserPwd;
    bool IsLogin = false;
    bool AutoLogin = false;
    bool FirstActivate = false;
    std::string CurrentDomainId;
    std::string AppPath;  // ends in the path separator
    std::string ExeName;
};

SessionState& Session();

// Resets the flags the start of a run depends on; leaves every other value.
void InitVars(SessionState& session);
inline void InitVars() { InitVars(Session()); }

// "%.2d时%.2d分%.2d秒"; hours are not limited.
std::string SecondsToText(std::int32_t seconds);

}  // namespace halvorn
