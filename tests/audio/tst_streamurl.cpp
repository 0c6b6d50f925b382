// What of a stream's URL may be shown, what kind it is, and when the
// capture tries again after a failure.

#include "audio/streamcapture.h"
#include "audio/streamurl.h"

#include <QtTest>

class TstStreamUrl : public QObject {
    Q_OBJECT
private slots:
    void redacted_data();
    void redacted();
    void kind_data();
    void kind();
    void reconnectSchedule_data();
    void reconnectSchedule();
};

void TstStreamUrl::redacted_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "http://radio.example:8000/live.mp3"
                           << "http://radio.example:8000/live.mp3";
    QTest::newRow("account") << "http://source:hackme@radio.example:8000/live"
                             << "http://radio.example:8000/live";
    QTest::newRow("user only") << "https://listener@cdn.example/radio.m3u8"
                               << "https://cdn.example/radio.m3u8";
    QTest::newRow("token in query") << "https://cdn.example/live.m3u8?token=s3cret&x=1"
                                    << "https://cdn.example/live.m3u8";
    QTest::newRow("fragment") << "http://radio.example/live#key=s3cret"
                              << "http://radio.example/live";
    QTest::newRow("srt passphrase")
        << "srt://tx.example:9000?streamid=studio&passphrase=longsecret1234"
        << "srt://tx.example:9000";
    QTest::newRow("udp multicast") << "udp://239.1.1.1:5004"
                                   << "udp://239.1.1.1:5004";
    QTest::newRow("ipv6") << "http://u:p@[::1]:8000/a"
                          << "http://[::1]:8000/a";
    QTest::newRow("sdp file") << "/etc/sondral/aes67.sdp"
                              << "/etc/sondral/aes67.sdp";
    QTest::newRow("spaces around") << "  http://a:b@h/x  "
                                   << "http://h/x";
    QTest::newRow("no scheme") << "radio.example/live"
                               << "(invalid URL)";
    QTest::newRow("malformed") << "http://a:b@h:99999999/x"
                               << "(invalid URL)";
    QTest::newRow("empty") << ""
                           << "(invalid URL)";
}

void TstStreamUrl::redacted() {
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(streamurl::redacted(url), shown);
    // Whatever the URL, nothing of an account or a query survives.
    QVERIFY(!streamurl::redacted(url).contains(QStringLiteral("secret")));
    QVERIFY(!streamurl::redacted(url).contains(QStringLiteral("hackme")));
}

void TstStreamUrl::kind_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("kind");
    QTest::newRow("icecast") << "http://h:8000/live"
                             << "http";
    QTest::newRow("https") << "HTTPS://h/live.aac"
                           << "http";
    QTest::newRow("hls") << "https://h/a/index.M3U8?t=1"
                         << "hls";
    QTest::newRow("srt") << "srt://h:9000"
                         << "srt";
    QTest::newRow("udp") << "udp://@:5004"
                         << "udp";
    QTest::newRow("rtp") << "rtp://239.0.0.1:5004"
                         << "rtp";
    QTest::newRow("sdp") << "/srv/aes67.sdp"
                         << "rtp";
    QTest::newRow("unknown scheme") << "gopher://h/x"
                                    << "";
    QTest::newRow("garbage") << "::::"
                             << "";
}

void TstStreamUrl::kind() {
    QFETCH(QString, url);
    QFETCH(QString, kind);
    QCOMPARE(streamurl::kind(url), kind);
}

void TstStreamUrl::reconnectSchedule_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("first retry") << 0 << 1000;
    QTest::newRow("second") << 1 << 2000;
    QTest::newRow("third") << 2 << 4000;
    QTest::newRow("fourth") << 3 << 8000;
    QTest::newRow("fifth") << 4 << 16000;
    QTest::newRow("capped") << 5 << 30000;
    QTest::newRow("for ever") << 1000 << 30000;
}

void TstStreamUrl::reconnectSchedule() {
    QFETCH(int, failures);
    QFETCH(int, waitMs);
    QCOMPARE(StreamCapture::reconnectDelayMs(failures), waitMs);
}

QTEST_GUILESS_MAIN(TstStreamUrl)
#include "tst_streamurl.moc"
