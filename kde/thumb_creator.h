// Dolphin's (KIO's) thumbnail plug-in: drawing previews and the pictures the desktop cannot
// read itself.

#pragma once

#include <KIO/ThumbnailCreator>

namespace folv::kde {

class FolvThumbCreator : public KIO::ThumbnailCreator {
    Q_OBJECT
  public:
    FolvThumbCreator(QObject* parent, const QVariantList& args);
    KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override;
};

}  // namespace folv::kde
