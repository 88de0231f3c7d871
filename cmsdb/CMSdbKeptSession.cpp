#include "cmsdb/CMSdbKeptSession.h"

#include <utility>

namespace {

struct KeptSession {
    std::string key;
    void* handle = nullptr;
    CMSdbCloseHandle close = nullptr;
};

bool g_keeping = false;
KeptSession g_kept;

}  // namespace

void CMSdbKeepSessions(bool on) {
    g_keeping = on;
    if (!on) CMSdbCloseKeptSession();
}

bool CMSdbKeepingSessions() { return g_keeping; }

void CMSdbKeepSession(const std::string& key, void* handle, CMSdbCloseHandle close) {
    if (handle == nullptr) return;
    CMSdbCloseKeptSession();
    try {
        if (g_keeping) {
            g_kept = {key, handle, close};
            return;
        }
    } catch (...) {
    }
    close(handle);
}

void* CMSdbTakeSession(const std::string& key, CMSdbIsIdle isIdle) {
    if (g_kept.handle == nullptr || key.empty()) return nullptr;
    if (g_kept.key != key || !isIdle(g_kept.handle)) {
        CMSdbCloseKeptSession();
        return nullptr;
    }
    void* handle = g_kept.handle;
    g_kept = KeptSession();
    return handle;
}

void CMSdbCloseKeptSession() {
    KeptSession kept = std::move(g_kept);
    g_kept = KeptSession();
    if (kept.handle != nullptr) kept.close(kept.handle);
}
