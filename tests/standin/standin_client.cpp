#include "standin_client.h"

#include <curl/curl.h>
#include <iconv.h>
#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

namespace halvorn::test {
namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
// Takes void* so that unique_ptr<void> can own the descriptor. A failed iconv_open gives -1, not
// null, so that must be ruled out before wrapping.
struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
// A stream from popen has to be closed with pclose, which also waits for the child process.
struct PipeCloser {
    void operator()(FILE* f) const { pclose(f); }
};

// libcurl may call this several times for one body, so it appends. Returning anything but the full
// byte count would abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A null body means GET; any other, even an empty one, means POST. Transfer errors are not thrown
// but left in curlCode for the caller to check.
HttpResult Perform(const std::string& url, const std::string* body, int timeoutMs) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    CURL* c = curl.get();
    HttpResult result;
    // The client's framing: HTTP/1.0, a fresh connection, its two headers.
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: text/html, */*"));
    // The list is released before appending, so reset() takes over the returned head without
    // freeing the nodes it still contains.
    headers.reset(curl_slist_append(headers.release(), "User-Agent: Mozilla/3.0 (compatible; Indy Library)"));
    if (body)
        headers.reset(curl_slist_append(headers.release(), "Content-Type: application/x-www-form-urlencoded"));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Matches every host, so proxy settings in the environment cannot divert the requests.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &result.body);
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying; the caller's string outlives the transfer,
        // which ends inside this function.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body->size()));
    }
    result.curlCode = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
    // This string and the redirect URL below belong to the handle and die with it, hence the
    // copies. Either stays null when the response has none.
    char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    if (type) result.contentType = type;
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    if (location) result.redirectUrl = location;
    return result;
}

std::string ToGb18030(const std::string& utf8) {
    iconv_t raw = iconv_open("GB18030", "UTF-8");
    if (raw == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open GB18030 failed");
    std::unique_ptr<void, IconvCloser> cd(raw);
    std::string in = utf8;
    // A character takes at least one byte in UTF-8 and at most four in GB18030, so four times the
    // input always suffices. For "说明", 6 bytes in, the buffer is 28 long, 4 are written, and the
    // resize below drops the 24 left over.
    std::string out(in.size() * 4 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    if (iconv(static_cast<iconv_t>(cd.get()), &ip, &il, &op, &ol) == size_t(-1))
        throw std::runtime_error("text has no GB18030 form");
    out.resize(out.size() - ol);
    return out;
}

// libxml2 returns an allocated copy that the caller must free with xmlFree; a null result becomes
// an empty string.
std::string NodeText(xmlNode* node) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> text(xmlNodeGetContent(node), xmlFree);
    return text ? reinterpret_cast<const char*>(text.get()) : "";
}

}  // namespace

HttpResult HttpPost(const std::string& url, const std::string& body, int timeoutMs) {
    return Perform(url, &body, timeoutMs);
}

HttpResult HttpGet(const std::string& url, int timeoutMs) { return Perform(url, nullptr, timeoutMs); }

// Works on GB18030 bytes, not characters: 示 is CA BE and becomes %CA%BE. Bytes that happen to be
// ASCII letters or digits go out plain even inside a character, so the emoji 😀, 94 39 FC 36,
// becomes %949%FC6.
std::string FormEncode(const std::string& utf8) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char would make the shift below index outside the digits.
    for (unsigned char c : ToGb18030(utf8)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(char(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// Only values are encoded, so names must be plain ASCII without & or =. Order and repeated names
// are kept.
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += name + "=" + FormEncode(value);
    }
    return body;
}

// With no encoding passed, the parser follows the document's own declaration, and the tree holds
// UTF-8 either way. Malformed input gives a null document, its messages suppressed.
XmlDoc ParseXml(const std::string& bytes) {
    int options = int(XML_PARSE_NONET) | int(XML_PARSE_NOBLANKS) | int(XML_PARSE_NOERROR) | int(XML_PARSE_NOWARNING);
    return XmlDoc(xmlReadMemory(bytes.data(), int(bytes.size()), "answer.xml", nullptr, options));
}

// Accepts a null node and returns an empty list for it.
std::vector<xmlNode*> ChildElements(xmlNode* node) {
    std::vector<xmlNode*> out;
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) out.push_back(child);
    return out;
}

std::string ChildText(xmlNode* node, const std::string& name) {
    for (xmlNode* child : ChildElements(node))
        if (name == reinterpret_cast<const char*>(child->name)) return NodeText(child);
    return "<missing>";
}

// The first field of that name wins. An index past the end gives a text of its own, so a short
// list can be told from a missing field.
std::string Answer::Item(size_t index, const std::string& name) const {
    if (index >= items.size()) return "<no item>";
    for (const auto& [key, value] : items[index])
        if (key == name) return value;
    return "<missing>";
}

std::string Answer::Data(const std::string& name) const {
    for (const auto& [key, value] : data)
        if (key == name) return value;
    return "<missing>";
}

// Goes by position and ignores what the nodes are called: the first child of the root is read as
// status, the second as data. Malformed input returns early, before wellFormed is set.
Answer ReadAnswer(const std::string& bytes) {
    Answer answer;
    XmlDoc doc = ParseXml(bytes);
    if (!doc) return answer;
    answer.wellFormed = true;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // Every node counts, not just elements: whitespace must not become a child.
    std::vector<xmlNode*> children;
    for (xmlNode* child = root ? root->children : nullptr; child; child = child->next) children.push_back(child);
    answer.childCount = children.size();
    if (!children.empty()) {
        answer.code = ChildText(children[0], "code");
        answer.message = ChildText(children[0], "message");
    }
    if (children.size() > 1) {
        // Each child is read in both shapes, as the kind of answer is not known here. A list entry
        // yields an item with its fields; a flat <id>302</id> yields the data pair id and 302,
        // plus an item without fields.
        for (xmlNode* item = children[1]->children; item; item = item->next) {
            std::vector<std::pair<std::string, std::string>> fields;
            for (xmlNode* element : ChildElements(item))
                fields.emplace_back(reinterpret_cast<const char*>(element->name), NodeText(element));
            answer.items.push_back(std::move(fields));
            if (item->type == XML_ELEMENT_NODE)
                answer.data.emplace_back(reinterpret_cast<const char*>(item->name), NodeText(item));
        }
    }
    return answer;
}

HttpResult ApiCaller::Raw(const std::string& action,
                          const std::vector<std::pair<std::string, std::string>>& params) const {
    std::vector<std::pair<std::string, std::string>> fields = {{"login_email", email_}, {"login_password", password_}};
    fields.insert(fields.end(), params.begin(), params.end());
    fields.emplace_back("format", "xml");
    return HttpPost(base_ + "/API/" + action, FormBody(fields));
}

// A failed transfer or a status other than 200 gives a default Answer; use Raw to tell such cases
// apart.
Answer ApiCaller::Call(const std::string& action,
                       const std::vector<std::pair<std::string, std::string>>& params) const {
    HttpResult result = Raw(action, params);
    if (result.curlCode != 0 || result.status != 200) return {};
    return ReadAnswer(result.body);
}

std::vector<std::pair<int, std::string>> StandinCodes() {
    std::string command = "'" + StandinExecutable() + "' --list-codes";
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::vector<std::pair<int, std::string>> codes;
    std::array<char, 512> line{};
    while (fgets(line.data(), int(line.size()), pipe.get())) {
        std::string text = line.data();
        // Keeps the first and third of the tab-separated columns: a line "2", "x", "-1", "y" gives
        // the pair 2 and "-1".
        size_t t1 = text.find('\t'), t2 = text.find('\t', t1 + 1), t3 = text.find('\t', t2 + 1);
        if (t3 == std::string::npos) throw std::runtime_error("bad --list-codes line: " + text);
        codes.emplace_back(std::stoi(text.substr(0, t1)), text.substr(t2 + 1, t3 - t2 - 1));
    }
    return codes;
}

int ActionNumber(const std::string& action) {
    static const std::array<const char*, 10> names = {"Info.Version", "Domain.Create", "Domain.List",
                                                      "Domain.Remove", "Domain.Status", "Record.Create",
                                                      "Record.List",  "Record.Modify", "Record.Remove",
                                                      "Record.Status"};
    for (size_t i = 0; i < names.size(); ++i)
        if (action == names[i]) return int(i);
    throw std::runtime_error("unknown action " + action);
}

bool CodeIsListed(const std::string& action, const std::string& code) {
    static const std::vector<std::pair<int, std::string>> codes = StandinCodes();
    return std::find(codes.begin(), codes.end(), std::make_pair(ActionNumber(action), code)) != codes.end();
}

}  // namespace halvorn::test
