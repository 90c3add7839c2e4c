#pragma once
// A plain libcurl client for the benchmarks' anchors and set-up: one reused handle, one
// request at a time, the reply collected into a string.
#include <curl/curl.h>

#include <string>

namespace benchsupport {

class PlainCurl {
public:
    PlainCurl() {
        headers_ = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
            static_cast<std::string*>(user)->append(data, size * count);
            return size * count;
        });
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &reply_);
    }
    ~PlainCurl() {
        curl_easy_cleanup(easy_);
        curl_slist_free_all(headers_);
    }
    PlainCurl(const PlainCurl&) = delete;
    PlainCurl& operator=(const PlainCurl&) = delete;

    // One request ("GET", "PUT", "PATCH", ...); true when answered 200. The reply goes to
    // `reply` when given.
    bool send(const char* method, const std::string& link, const std::string& body, std::string* reply = nullptr) {
        curl_easy_setopt(easy_, CURLOPT_URL, link.c_str());
        if (std::string(method) == "GET") {
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        } else {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method);
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        }
        reply_.clear();
        long status = 0;
        const bool ok = curl_easy_perform(easy_) == CURLE_OK &&
                        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
        if (reply) *reply = std::move(reply_);
        return ok;
    }

private:
    CURL* easy_ = curl_easy_init();
    curl_slist* headers_ = nullptr;
    std::string reply_;
};

}  // namespace benchsupport
