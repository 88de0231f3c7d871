#include "cmsdb/pgsql/CMSdbPgConnParams.h"

#include <cstring>

PgConnParams::PgConnParams(const CMSdbPgsql::Login& login) {
    Add("host", login.host);
    Add("port", login.port);
    Add("dbname", login.database);
    Add("user", login.user);
    Add("password", login.password);
    Add("sslmode", login.sslMode);
    Add("sslrootcert", login.sslRootCert);
    Add("application_name", "krwml");
    Add("client_encoding", "UTF8");
    const int seconds = login.connectTimeoutSeconds;
    if (seconds > 0) {
        Add("connect_timeout", std::to_string(seconds));
        // An idle or waiting connection is probed after half the time, then every sixth,
        // three times: a vanished host is noticed within about the timeout.
        Add("keepalives", "1");
        Add("keepalives_idle", std::to_string(seconds / 2 > 0 ? seconds / 2 : 1));
        Add("keepalives_interval", std::to_string(seconds / 6 > 0 ? seconds / 6 : 1));
        Add("keepalives_count", "3");
        Add("tcp_user_timeout", std::to_string(static_cast<long long>(seconds) * 1000));
    }
    // The arrays point into params_, which no longer changes.
    for (const auto& [keyword, value] : params_) {
        keywords_.push_back(keyword);
        values_.push_back(value.c_str());
    }
    keywords_.push_back(nullptr);
    values_.push_back(nullptr);
}

void PgConnParams::Add(const char* keyword, const std::string& value) {
    if (!value.empty()) params_.emplace_back(keyword, value);
}

const char* PgCertificateRemedy(const char* reason) {
    if (reason == nullptr) return "";
    if (strstr(reason, "certificate verify failed") != nullptr) {
        return " (dbsslrootcert: name the file of the authority that signed the server's "
               "certificate)";
    }
    if (strstr(reason, "does not match host name") != nullptr) {
        return " (dbhost: use a name or address that the server's certificate lists)";
    }
    return "";
}
