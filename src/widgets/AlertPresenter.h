#pragma once

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace qel {

// An alert: a message, a smaller informative text below it and its buttons, the first of which is
// the default. Both texts are shown as plain text. A modal alert holds every other window until it
// is answered; one that only brings news leaves them taking the user's keys and clicks.
struct Alert {
    enum class Style { Informational, Warning };

    QString message;
    QString informativeText;
    Style style = Style::Informational;
    QStringList buttons;
    bool modal = true;
};

// Shows alerts to the user. The application keeps one for its whole life; tests script one.
class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;

    // Shows the alert, modal to the whole application where it is, without blocking the event loop,
    // and resolves to the index of the chosen button (-1 when it closed without one: the alerts
    // close with the program's windows at quit).
    virtual QCoro::Task<int> present(Alert alert) = 0;

protected:
    AlertPresenter() = default;
    AlertPresenter(const AlertPresenter &) = default;
    AlertPresenter &operator=(const AlertPresenter &) = default;
};

} // namespace qel
