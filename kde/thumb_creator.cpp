#include "kde/thumb_creator.h"

#include <KPluginFactory>

#include "kde/preview_reader.h"

namespace folv::kde {

FolvThumbCreator::FolvThumbCreator(QObject* parent, const QVariantList& args)
    : KIO::ThumbnailCreator(parent, args) {}

KIO::ThumbnailResult FolvThumbCreator::create(const KIO::ThumbnailRequest& request) {
    // The preview job hands remote files over as local copies; anything else is not ours.
    if (!request.url().isLocalFile())
        return KIO::ThumbnailResult::fail();
    const QImage image = ReadPreview(request.url().toLocalFile(), request.targetSize());
    return image.isNull() ? KIO::ThumbnailResult::fail() : KIO::ThumbnailResult::pass(image);
}

}  // namespace folv::kde

K_PLUGIN_FACTORY_WITH_JSON(FolvThumbCreatorFactory, "folvthumbcreator.json",
                           registerPlugin<folv::kde::FolvThumbCreator>();)

#include "thumb_creator.moc"
