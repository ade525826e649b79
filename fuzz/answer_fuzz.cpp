// A service answer: every reader takes any bytes, gives either its items or
// the bad-answer message with nothing, and hands out only UTF-8; the status
// check finds a message for any code; the linear walk over children agrees
// with the walk by position; the quick read of the code agrees with the
// full parse whenever it decides; the list read as it arrives, in pieces
// of any size, reads and refuses what the full parse reads and refuses,
// whether it reads the plain form itself or leaves it all to libxml2.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"
#include "platform/XmlDocument.h"
#include "service/ApiAnswers.h"
#include "service/ApiClient.h"
#include "support/list_reading.h"

namespace {

using namespace halvorn;

bool Outcome(const std::string& message) { return message == kSuccessMessage || message == kBadAnswerMessage; }

// The installed message table, as ApiClient reads it.
const std::string& MessageTable() {
    static const std::string path = HALVORN_SOURCE_DIR "/resources/Config.ini";
    return path;
}

void CheckWalk(const XmlNode& node, int depth) {
    const std::vector<XmlNode> children = node.Children();
    FUZZ_CHECK(children.size() == node.ChildCount());
    for (std::size_t i = 0; i < children.size() && i < 16; ++i) {
        const XmlNode byPosition = node.Child(i);
        FUZZ_CHECK(children[i].Name() == byPosition.Name());
        FUZZ_CHECK(children[i].Text() == byPosition.Text());
        FUZZ_CHECK(IsValidUtf8(children[i].Text()));
        if (depth < 3) CheckWalk(children[i], depth + 1);
    }
}

using test::AsStream;
using test::AsTree;
using Reading = test::ListReading;

// Both ways of reading, whole and in pieces of a size the input picks (and
// the quick read byte by byte too), against the full parse and each other.
void CheckStreamed(const std::string& answer) {
    const Reading expected = AsTree(answer);
    std::vector<std::size_t> pieces = {answer.size() + 1};
    if (!answer.empty()) pieces.push_back(1 + static_cast<unsigned char>(answer[0]) % 13);
    for (const std::size_t piece : pieces) {
        const Reading quick = AsStream(answer, piece, true);
        const Reading full = AsStream(answer, piece, false);
        FUZZ_CHECK(full == expected);
        FUZZ_CHECK(quick == full);
    }
    if (answer.size() > 1) FUZZ_CHECK(AsStream(answer, 1, true) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);

    std::vector<DomainItem> domains;
    const std::string d = ReadDomains(answer, domains);
    FUZZ_CHECK(Outcome(d));
    if (d != kSuccessMessage) FUZZ_CHECK(domains.empty());
    for (const DomainItem& i : domains)
        FUZZ_CHECK(IsValidUtf8(i.id) && IsValidUtf8(i.name) && IsValidUtf8(i.records) && IsValidUtf8(i.status));

    std::vector<RecordItem> records;
    const std::string r = ReadRecords(answer, records);
    FUZZ_CHECK(Outcome(r));
    if (r != kSuccessMessage) FUZZ_CHECK(records.empty());
    for (const RecordItem& i : records)
        FUZZ_CHECK(IsValidUtf8(i.id) && IsValidUtf8(i.name) && IsValidUtf8(i.value) && IsValidUtf8(i.enabled));

    std::string id = "stale";
    const std::string c = ReadCreatedRecordId(answer, id);
    FUZZ_CHECK(Outcome(c));
    FUZZ_CHECK(IsValidUtf8(id));
    if (c != kSuccessMessage) FUZZ_CHECK(id.empty());

    std::string code = "stale";
    if (ReadStatusCode(answer, code)) {
        FUZZ_CHECK(IsValidUtf8(code));
        static IniFileCache table;
        const std::string message = table.Current(MessageTable())->ReadString("WT2", "M" + code, kUnknownErrorMessage);
        FUZZ_CHECK(!message.empty() && IsValidUtf8(message));
    } else {
        FUZZ_CHECK(code.empty());
    }

    CheckStreamed(answer);

    // The quick read of the code gives nothing the full parse would not.
    const std::optional<std::string> quick = QuickFirstChildText(answer, "code");
    try {
        const XmlDocument doc(answer);
        CheckWalk(doc.DocumentElement(), 0);
        if (quick) FUZZ_CHECK(doc.DocumentElement().Child(0).ChildText("code") == *quick);
    } catch (const XmlError&) {
        FUZZ_CHECK(!quick);
    }
    return 0;
}
