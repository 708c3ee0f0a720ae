/*
 * Turns a libplist tree into Qt values. The C parser yields a root node, which is rejected unless
 * it is a dictionary. The root is then handed to the C++ wrapper, and toMap and toVariant recurse
 * through it, converting each node by its type.
 */
#include "platform/PropertyList.h"

#include <QDateTime>
#include <QVariantList>
#include <memory>
#include <plist/plist++.h>

namespace {

// Declared ahead because toMap and toVariant call each other for nested containers.
QVariant toVariant(const PList::Node* node);

QVariantMap toMap(const PList::Dictionary& dictionary) {
    QVariantMap map;
    for (auto it = dictionary.Begin(); it != dictionary.End(); ++it)
        map.insert(QString::fromStdString(it->first), toVariant(it->second));
    return map;
}

// Any node type without a case here becomes an invalid QVariant. Its entry is still kept in the
// enclosing map or list.
QVariant toVariant(const PList::Node* node) {
    switch (node->GetType()) {
    case PLIST_STRING:
        return QString::fromStdString(static_cast<const PList::String*>(node)->GetValue());
    case PLIST_BOOLEAN:
        return static_cast<const PList::Boolean*>(node)->GetValue();
    case PLIST_UINT:
        return qint64(static_cast<const PList::Integer*>(node)->GetValue());
    case PLIST_REAL:
        return static_cast<const PList::Real*>(node)->GetValue();
    case PLIST_DATA: {
        const std::vector<char> bytes = static_cast<const PList::Data*>(node)->GetValue();
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    case PLIST_DATE: {
        // tv_sec 86400 with tv_usec 500000 adds 86,400,500 ms: one day and half a second after the
        // epoch. Microseconds below a whole millisecond are dropped.
        const timeval value = static_cast<const PList::Date*>(node)->GetValue();
        // Property-list dates count from 2001-01-01 UTC.
        return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)
            .addMSecs(qint64(value.tv_sec) * 1000 + value.tv_usec / 1000);
    }
    case PLIST_ARRAY: {
        const auto* array = static_cast<const PList::Array*>(node);
        QVariantList list;
        for (uint32_t i = 0; i < array->GetSize(); ++i)
            list.append(toVariant((*const_cast<PList::Array*>(array))[i]));
        return list;
    }
    case PLIST_DICT:
        return toMap(*static_cast<const PList::Dictionary*>(node));
    default:
        return {};
    }
}

} // namespace

std::optional<QVariantMap> parsePropertyListDictionary(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    plist_t root = nullptr;
    // The parser's return code is not checked; a null root is what marks failure here.
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    // A root that is not a dictionary is still owned by the C side, so it is freed by hand before
    // returning.
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    // The wrapper owns the C node from here on.
    const std::unique_ptr<PList::Node> node(PList::Node::FromPlist(root));
    return toMap(*static_cast<const PList::Dictionary*>(node.get()));
}
