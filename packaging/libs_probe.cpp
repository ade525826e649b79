// halvorn-dns-libs: the libraries that halvorn-dns opens only at their first
// use (platform/SharedLibrary), linked here the ordinary way, so that the
// package's dependencies on them are worked out by dpkg-shlibdeps from this
// binary like those of any other, and follow a library transition. Run, it
// lists the version of each as loaded; 1 when one of them does not work.
#include <QByteArray>
#include <QImageReader>
#include <QSvgRenderer>
#include <QtGlobal>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <sodium.h>
#include <sqlite3.h>
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// libxml2 states its version as one number, 20914 for 2.9.14.
std::string DottedXmlVersion(const char* number) {
    const long n = std::strtol(number, nullptr, 10);
    return std::to_string(n / 10000) + "." + std::to_string(n / 100 % 100) + "." + std::to_string(n % 100);
}

}  // namespace

int main() {
    bool working = true;
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    // The program names its protocols as text, which libcurl 7.85 brought.
    CURL* easy = curl_easy_init();
    const bool protocols = easy && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    if (easy) curl_easy_cleanup(easy);
    std::printf("libcurl %s%s\n", curl->version, protocols ? "" : " (older than 7.85: too old)");
    working = working && protocols;
    std::printf("libxml2 %s\n", DottedXmlVersion(xmlParserVersion).c_str());
    const bool sodium = sodium_init() >= 0;
    std::printf("libsodium %s%s\n", sodium_version_string(), sodium ? "" : " (does not start)");
    working = working && sodium;
    std::printf("SQLite %s\n", sqlite3_libversion());
    // Desktop notices go over sd-bus; the program's notices use calls that
    // came with libsystemd 241 (sd_bus_close_unref), so the probe does too.
    sd_bus* bus = nullptr;
    const bool busLibrary = sd_bus_new(&bus) >= 0;
    if (bus) sd_bus_close_unref(bus);
    std::printf("libsystemd sd-bus%s\n", busLibrary ? "" : " (does not start)");
    working = working && busLibrary;
    // The dialogs' pictures are SVG, read through Qt's image plugin for it.
    const QSvgRenderer svg(QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>"));
    const bool plugin = QImageReader::supportedImageFormats().contains("svg");
    std::printf("Qt SVG %s%s\n", qVersion(), plugin && svg.isValid() ? "" : " (no SVG image plugin)");
    working = working && plugin && svg.isValid();
    return working ? 0 : 1;
}
