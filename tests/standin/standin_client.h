#pragma once
// What the stand-in's own tests use to talk to it: plain libcurl requests,
// libxml2 parsing, and a form encoder of their own (GB18030 via iconv).
#include "support/standin_process.h"

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace halvorn::test {

struct HttpResult {
    int curlCode = 0;   // CURLE_OK is 0
    long status = 0;    // HTTP status, 0 when none arrived
    std::string body;   // raw bytes
    std::string contentType;
    std::string redirectUrl;  // where a redirect points, as an absolute address; not followed
};

// One request on a fresh HTTP/1.0 connection, like the client sends.
HttpResult HttpPost(const std::string& url, const std::string& body, int timeoutMs = 10000);
HttpResult HttpGet(const std::string& url, int timeoutMs = 10000);

// application/x-www-form-urlencoded over the GB18030 bytes of UTF-8 text.
std::string FormEncode(const std::string& utf8);
// "name=value&name=value" with each value encoded; names go as they are.
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, DocDeleter>;

// Parsed the way the client is told to parse: no network, no entities, no blanks.
XmlDoc ParseXml(const std::string& bytes);
std::vector<xmlNode*> ChildElements(xmlNode* node);
// Text of the child element with this name; "<missing>" when there is none.
std::string ChildText(xmlNode* node, const std::string& name);

// An answer read by position: status node first, data node second.
struct Answer {
    bool wellFormed = false;
    std::string code;
    std::string message;
    size_t childCount = 0;  // children of the document element
    // Items of the data node (second child), each as element name -> text.
    std::vector<std::vector<std::pair<std::string, std::string>>> items;
    std::vector<std::pair<std::string, std::string>> data;  // the data node's own elements (Record.Create)
    std::string Item(size_t index, const std::string& name) const;
    std::string Data(const std::string& name) const;
};
Answer ReadAnswer(const std::string& bytes);

// Calls an API action as the given account with extra fields after the
// credentials, ending with format=xml.
class ApiCaller {
public:
    ApiCaller(const StandinProcess& standin, std::string email, std::string password)
        : base_(standin.baseUrl()), email_(std::move(email)), password_(std::move(password)) {}
    HttpResult Raw(const std::string& action, const std::vector<std::pair<std::string, std::string>>& params = {}) const;
    Answer Call(const std::string& action, const std::vector<std::pair<std::string, std::string>>& params = {}) const;

private:
    std::string base_;
    std::string email_;
    std::string password_;
};

// "<action number> -> codes" as qelvio-standin --list-codes prints them.
std::vector<std::pair<int, std::string>> StandinCodes();
int ActionNumber(const std::string& action);
// True when --list-codes names this code for the action: every code a test
// sees must be one the message table can turn into text.
bool CodeIsListed(const std::string& action, const std::string& code);

}  // namespace halvorn::test
