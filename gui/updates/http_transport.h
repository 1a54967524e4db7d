// Downloads from the update server with Qt Network, in a local event loop so the window goes on
// handling its events. A download counts only when an HTTP 200 response arrived whole. Bodies
// are written as they arrive and never held whole in memory; one announced or found larger
// than its limit is abandoned at once.
#pragma once
#include <QObject>
#include <chrono>
#include <cstdint>
#include <string>

#include "gui/updates/update_run.h"

class QNetworkAccessManager;
class QNetworkReply;

class HttpTransport final : public QObject, public updates::Transport {
    Q_OBJECT

public:
    // `base_address` ends in "/"; a transfer without data for `stall_limit` is given up.
    HttpTransport(std::string base_address, std::chrono::milliseconds stall_limit, QObject* parent = nullptr);

    void download(const std::string& name, int file, std::uint64_t limit) override;
    // Aborts the transfer under way; its download throws UpdateStopped.
    void abort();

private:
    std::string base_address_;
    std::chrono::milliseconds stall_limit_;
    QNetworkAccessManager* network_;
    QNetworkReply* current_ = nullptr;
    bool aborted_ = false;
};
