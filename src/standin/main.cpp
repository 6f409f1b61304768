#include "standin/StandInService.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"qel-standin"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Local stand-in of the Qel service, for development and tests."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(u"port"_s, u"Port on 127.0.0.1 to listen on."_s, u"port"_s, u"8787"_s);
    parser.addOption(portOption);
    const QCommandLineOption planOption(
        u"plans-await-approval"_s, u"Generations first propose a plan with a question and wait for its approval."_s);
    parser.addOption(planOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt() takes any 32-bit number, so the range check keeps the later quint16 cast from
    // wrapping: 70000 would turn into 4464.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "qel-standin: invalid port\n");
        return 2;
    }

    qel::standin::StandInService service;
    service.state().plansAwaitApproval = parser.isSet(planOption);
    if (!service.listen(quint16(port))) {
        std::fprintf(stderr, "qel-standin: cannot listen on 127.0.0.1:%u: %s\n", port,
                     qUtf8Printable(service.errorString()));
        return 1;
    }
    std::printf("qel-standin: serving %s (in memory only: nothing is stored on disk)\n"
                "qel-standin: demo account demo@example.com / demo-password\n",
                qUtf8Printable(service.baseUrl()));
    // Piped output is usually buffered and exec() does not return while serving, so a process
    // waiting for these lines needs the flush.
    std::fflush(stdout);
    return app.exec();
}
