// SPDX-License-Identifier: MIT
#include "DeliveryRecorder.h"

#include <QMetaMethod>

#include <algorithm>

// Binds the recorder to a server's read event through the meta-object entry of UDPRead, which
// copies each payload before handing the same stream to an optional further handler.
void DeliveryRecorder::attachTo(TIdUDPServer& server)
{
    const int index = metaObject()->indexOfMethod("UDPRead(QObject*,TStream*,TIdSocketHandle*)");
    server.OnUDPRead.bind(this, metaObject()->method(index));
}

void DeliveryRecorder::UDPRead(QObject* sender, TStream* data, TIdSocketHandle* binding)
{
    ++m_depth;
    maxDepth = std::max(maxDepth, m_depth);
    if (data->GetPosition() != 0)
        ++notAtStart;
    last = QByteArray(data->GetSize(), Qt::Uninitialized);
    data->ReadBuffer(last.data(), last.size());
    // Rewound, so that the next handler finds the stream unread.
    data->SetPosition(0);
    ++count;
    if (keepAll)
        payloads.append(last);
    if (then)
        then(sender, data, binding);
    --m_depth;
}
