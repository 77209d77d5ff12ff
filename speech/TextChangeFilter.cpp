// SPDX-License-Identifier: MIT
#include "TextChangeFilter.h"

#include "TMemo.h"

#include <QList>

namespace {

// Qt takes one update handler for the whole application, a plain function: the filters listening
// now, and the handler that was there before the first of them.
QList<TextChangeFilter*> listening;
QAccessible::UpdateHandler previousHandler = nullptr;

}

TextChangeFilter::TextChangeFilter(TMemo* memo)
    : QObject(memo)
    , m_memo(memo)
{
    QAccessible::installActivationObserver(this);
    if (QAccessible::isActive())
        listen();
}

TextChangeFilter::~TextChangeFilter()
{
    QAccessible::removeActivationObserver(this);
    stopListening();
}

void TextChangeFilter::accessibilityActiveChanged(bool active)
{
    if (active)
        listen();
    else
        stopListening();
}

void TextChangeFilter::listen()
{
    if (m_coalescer)
        return;
    m_clock.emplace();
    m_coalescer.emplace(
        m_memo, *m_clock,
        [this] {
            QAccessibleInterface* box = QAccessible::queryAccessibleInterface(m_memo);
            QAccessibleTextInterface* text = box ? box->textInterface() : nullptr;
            return text ? text->text(0, text->characterCount()) : QString();
        },
        [this] { return m_memo->isShowingHeldText(); }, &TextChangeFilter::forward);
    if (listening.isEmpty())
        previousHandler = QAccessible::installUpdateHandler(&TextChangeFilter::filter);
    listening.append(this);
}

void TextChangeFilter::stopListening()
{
    if (!m_coalescer)
        return;
    listening.removeOne(this);
    if (listening.isEmpty())
        QAccessible::installUpdateHandler(previousHandler);
    m_coalescer.reset();
    m_clock.reset();
}

void TextChangeFilter::filter(QAccessibleEvent* event)
{
    QObject* object = event->object();
    for (TextChangeFilter* textFilter : std::as_const(listening)) {
        if (object && object == textFilter->m_memo) {
            textFilter->m_coalescer->take(event);
            return;
        }
    }
    forward(event);
}

void TextChangeFilter::forward(QAccessibleEvent* event)
{
    // On to the handler before, or without one, to the platform's bridge, which
    // updateAccessibility calls when no handler is installed. (It also hands a table's model
    // change to the table's interface again; this program has no table.)
    const QAccessible::UpdateHandler ours = QAccessible::installUpdateHandler(previousHandler);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(ours);
}
