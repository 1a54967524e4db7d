// The HTTP transport against update_server.py on 127.0.0.1: a body arrives whole up to its
// limit, and one over it is abandoned without more than the limit written, whether its length
// is announced or not.
#include "gui/updates/http_transport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QProcess>
#include <QtTest>
#include <memory>
#include <string>
#include <utility>

#include "gui/updates/tests/staged_update.h"
#include "gui/updates/update_error.h"
#include "platform/unique_fd.h"
#include "test_support/test_support.h"

class HttpTransportTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test_support::TempDir> dir_;
    QProcess server_;
    std::string body_;

    // Downloads `name` with `limit` into a new file: what the transport said went wrong (empty
    // when nothing did) and the size of what it wrote.
    std::pair<QString, off_t> download(const std::string& address, const std::string& name, qulonglong limit) const {
        HttpTransport transport(address + "/", std::chrono::seconds(30));
        const std::string target = dir_->file("download");
        const platform::UniqueFd file(::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!file) return {QStringLiteral("cannot create the download file"), 0};
        QString error;
        try {
            transport.download(name, file.get(), limit);
        } catch (const updates::UpdateError& e) {
            error = QString::fromStdString(e.what());
        }
        struct stat st {};
        ::fstat(file.get(), &st);
        return {error, st.st_size};
    }

private slots:
    void init() {
        dir_ = std::make_unique<test_support::TempDir>();
        QDir().mkpath(QString::fromStdString(dir_->file("served")));
        // A repeating pattern that is not a multiple of the server's chunk.
        for (int i = 0; body_.size() < 100'001; ++i) body_ += static_cast<char>('a' + i % 23);
        test_support::write_file(dir_->file("served/body"), body_);
    }
    void cleanup() {
        server_.kill();
        server_.waitForFinished();
        dir_.reset();
    }

    void writesABodyUpToItsLimitAndAbandonsOneOverIt_data() {
        QTest::addColumn<QStringList>("misbehaviour");
        QTest::addColumn<qulonglong>("limit");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("limit of its size") << QStringList() << qulonglong(100'001) << true;
        QTest::newRow("limit above its size") << QStringList() << qulonglong(200'000) << true;
        QTest::newRow("limit one byte short") << QStringList() << qulonglong(100'000) << false;
        QTest::newRow("a body without end") << QStringList{"--endless", "body"} << qulonglong(65'536) << false;
        QTest::newRow("a body without end, small limit") << QStringList{"--endless", "body"} << qulonglong(10) << false;
        QTest::newRow("1 GiB announced") << QStringList{"--oversize", "body"} << qulonglong(100'001) << false;
    }

    void writesABodyUpToItsLimitAndAbandonsOneOverIt() {
        QFETCH(QStringList, misbehaviour);
        QFETCH(qulonglong, limit);
        QFETCH(bool, arrives);
        const std::string address = update_test::start_server(server_, dir_->file("served"), misbehaviour);
        QVERIFY(!address.empty());
        const auto [error, written] = download(address, "body", limit);
        if (arrives) {
            QCOMPARE(error, QString());
            QCOMPARE(test_support::read_file(dir_->file("download")), body_);
        } else {
            QVERIFY2(error.contains(QStringLiteral("\"body\": it is larger than the %1 bytes").arg(limit)),
                     qPrintable(error));
            QVERIFY2(static_cast<qulonglong>(written) <= limit, qPrintable(QString::number(written)));
        }
    }

    // The server's page for a missing file is 21 bytes: over a limit of 10, within one of 64.
    void anErrorPageIsToldByItsStatusAndNeverWritten_data() {
        QTest::addColumn<qulonglong>("limit");
        QTest::newRow("page within the limit") << qulonglong(64);
        QTest::newRow("page over the limit") << qulonglong(10);
    }

    void anErrorPageIsToldByItsStatusAndNeverWritten() {
        QFETCH(qulonglong, limit);
        const std::string address = update_test::start_server(server_, dir_->file("served"));
        QVERIFY(!address.empty());
        const auto [error, written] = download(address, "missing", limit);
        QVERIFY2(error.contains(QStringLiteral("\"missing\": the server answered 404")), qPrintable(error));
        QCOMPARE(written, off_t{0});
    }
};

QTEST_MAIN(HttpTransportTest)
#include "http_transport_test.moc"
