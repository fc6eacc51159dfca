#include "explorer/dib_static.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "explorer/bitmap_view.h"
#include "explorer/screen_loader.h"
#include "explorer/wait_cursor.h"
#include "imaging/any_pic_decoder.h"
#include "imaging/filter.h"
#include "imaging/text_exception.h"
#include "model/dxf_preview.h"
#include "platform/text.h"

namespace folv {
namespace {

PLAnyPicDecoder* registeredDecoder = nullptr;

}  // namespace

bool StandardCellReaders::DwgPreview(std::u16string_view path, CWinBmpEx& bitmap) {
    return LoadDwgPreview(path, bitmap, build_) || LoadDxfPreview(path, bitmap, build_);
}

bool StandardCellReaders::StoragePreview(std::u16string_view path, CWinBmpEx& bitmap) {
    return LoadStoragePreview(path, bitmap);
}

void StandardCellReaders::DecodeFile(const std::string& path, CWinBmpEx& bitmap) {
    SharedDecoder().DecodeFile(path.c_str(), bitmap, 0, nullptr);
}

void StandardCellReaders::DecodeFitting(const std::string& path, CWinBmpEx& bitmap,
                                        PLAnyPicDecoder& decoder, PLPoint box) {
    decoder.SetFitBox(box);
    try {
        decoder.DecodeFile(path.c_str(), bitmap, 0, nullptr);
    } catch (...) {
        decoder.SetFitBox({});
        throw;
    }
    // Other users of the decoder want whole pictures.
    decoder.SetFitBox({});
}

PLAnyPicDecoder& SharedDecoder() {
    if (registeredDecoder != nullptr)
        return *registeredDecoder;
    static PLAnyPicDecoder fallback;
    return fallback;
}

void SetSharedDecoder(PLAnyPicDecoder* decoder) {
    registeredDecoder = decoder;
}

CellReaders& DefaultCellReaders() {
    static StandardCellReaders readers(BuildKind::Library);
    return readers;
}

}  // namespace folv

CDIBStatic::CDIBStatic(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
}

CDIBStatic::~CDIBStatic() = default;

folv::CellReaders& CDIBStatic::Readers() const {
    return readers_ ? *readers_ : folv::DefaultCellReaders();
}

PLPoint CDIBStatic::FitBox() const {
    const QRect inner = InnerRect();
    const qreal ratio = devicePixelRatioF();
    // A fractional ratio rounds down: the picture never spills over the inner rectangle.
    auto device = [ratio](int logical) {
        return std::max(0, static_cast<int>(std::floor(logical * ratio + 1e-6)));
    };
    return {device(inner.width()), device(inner.height())};
}

const CWinBmpEx& CDIBStatic::Bitmap() const {
    static const CWinBmpEx empty;
    return picture_ ? *picture_ : empty;
}

bool CDIBStatic::ShowsCurrent(std::u16string_view path) const {
    // Two names that differ only in case are two files here.
    return hasPicture_ && path_ == path && fittedBox_ == FitBox() && folv::StampOf(path) == stamp_;
}

void CDIBStatic::StartWaiting() {
    hasPicture_ = false;
    fitted_ = false;
    picture_.reset();
    waiting_ = true;
    RedrawCell();
}

void CDIBStatic::StopWaiting() {
    waiting_ = false;
}

bool CDIBStatic::LoadPicture(std::u16string_view path) {
    if (ShowsCurrent(path)) {
        // Whatever it waited for is not what it shows now.
        if (loader_ != nullptr)
            loader_->Forget(*this);
        waiting_ = false;
        return true;
    }
    if (loader_ != nullptr && Readers().Concurrent())
        return loader_->Load(*this, path);
    const PLPoint box = FitBox();
    folv::WaitCursor wait;
    const folv::CellPicture picture =
        folv::ReadCellPicture(Readers(), folv::SharedDecoder(), path, {&box, 1}).front();
    return ShowResult(path, picture, box);
}

bool CDIBStatic::ShowResult(std::u16string_view path, const folv::CellPicture& picture,
                            PLPoint box) {
    waiting_ = false;
    hasPicture_ = false;
    picture_.reset();
    using Outcome = folv::CellPicture::Outcome;
    switch (picture.outcome) {
        case Outcome::NotAFile:
            // Nothing was read: the old path stays.
            fitted_ = false;
            RedrawCell();
            return false;
        case Outcome::Failed:
            fitted_ = false;
            RedrawCell();
            std::rethrow_exception(picture.error);
        case Outcome::Picture:
            picture_ = picture.fitted;
            hasPicture_ = picture_ != nullptr;
            fittedBox_ = box;
            break;
        case Outcome::NoPicture:
            break;
    }
    path_ = std::u16string(path);
    stamp_ = picture.stamp;
    fitted_ = hasPicture_;
    RedrawCell();
    return hasPicture_;
}

void CDIBStatic::ShowArrived(std::u16string_view path, const folv::CellPicture& picture,
                             PLPoint box) {
    try {
        ShowResult(path, picture, box);
    } catch (const std::exception&) {
        // Nobody waits for the answer any more: shown as no picture, as on any screen.
    }
    emit PictureArrived(hasPicture_);
}

QRect CDIBStatic::InnerRect() const {
    return contentsRect().adjusted(1, 1, -1, -1);
}

void CDIBStatic::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect inner = InnerRect();
    painter.fillRect(inner, hasPicture_ ? QColor(0, 0, 0) : palette().color(QPalette::Dark));
    if (!hasPicture_)
        return;
    painter.setClipRect(inner);
    const PLPoint box = FitBox();
    if (fittedBox_ == box) {
        // Centred in device pixels and drawn one to one.
        const qreal ratio = devicePixelRatioF();
        const int dx = (box.x - Bitmap().GetWidth()) / 2;
        const int dy = (box.y - Bitmap().GetHeight()) / 2;
        folv::DrawBitmap(painter, Bitmap(),
                         QPointF(inner.left() + dx / ratio, inner.top() + dy / ratio), ratio);
    } else {
        // The cell changed size since the picture was fitted; it is read again for the new
        // size once the resizing settles.
        folv::DrawBitmapScaled(painter, Bitmap(), QRectF(inner));
    }
    if (hasFocus()) {
        // Dots that invert what lies under them, so the mark shows on a white drawing as well
        // as on the black ground.
        painter.setClipping(false);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(QColor(255, 255, 255));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(inner.adjusted(2, 2, -3, -3));
    }
}

void CDIBStatic::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    RedrawCell();
}

void CDIBStatic::focusOutEvent(QFocusEvent* event) {
    QFrame::focusOutEvent(event);
    RedrawCell();
}
