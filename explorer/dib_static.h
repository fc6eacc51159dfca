#pragma once

#include <QFrame>
#include <memory>
#include <string>
#include <string_view>

#include "explorer/cell_read.h"
#include "imaging/bitmap.h"
#include "model/dwg_preview.h"

class PLAnyPicDecoder;

namespace folv {

class ScreenLoader;

// Where a cell gets its picture from, in this order: the drawing's own preview (a DWG or a
// DXF file's), the preview stream of a compound file, the picture decoders. Tests count the
// reads through it.
class CellReaders {
  public:
    virtual ~CellReaders() = default;
    virtual bool DwgPreview(std::u16string_view path, CWinBmpEx& bitmap) = 0;
    virtual bool StoragePreview(std::u16string_view path, CWinBmpEx& bitmap) = 0;
    // Fills the bitmap or throws PLTextException.
    virtual void DecodeFile(const std::string& path, CWinBmpEx& bitmap) = 0;
    // The same through a decoder of the calling thread, told the box the picture will be
    // fitted into (it may then deliver a smaller picture that fits to the same result).
    virtual void DecodeFitting(const std::string& path, CWinBmpEx& bitmap, PLAnyPicDecoder& decoder,
                               PLPoint box) {
        (void)decoder;
        (void)box;
        DecodeFile(path, bitmap);
    }
    // True when the three readers may run on several threads at once.
    virtual bool Concurrent() const { return false; }
};

// The readers of the build. The decoder is the one all cells share, looked up at each read,
// so that a decoder registered later is the one used.
class StandardCellReaders final : public CellReaders {
  public:
    explicit StandardCellReaders(BuildKind build) : build_(build) {}
    bool DwgPreview(std::u16string_view path, CWinBmpEx& bitmap) override;
    bool StoragePreview(std::u16string_view path, CWinBmpEx& bitmap) override;
    void DecodeFile(const std::string& path, CWinBmpEx& bitmap) override;
    void DecodeFitting(const std::string& path, CWinBmpEx& bitmap, PLAnyPicDecoder& decoder,
                       PLPoint box) override;
    bool Concurrent() const override { return true; }

  private:
    BuildKind build_;
};

// The one decoder the cells share. The application object of the library registers its own;
// until one does (tests, tools) a decoder of this module serves.
PLAnyPicDecoder& SharedDecoder();
void SetSharedDecoder(PLAnyPicDecoder* decoder);

// The readers every new cell uses unless it is given others: those of the library build.
CellReaders& DefaultCellReaders();

}  // namespace folv

// One preview cell: reads a file's picture once, fits it to its inner rectangle as soon as it
// is read (keeping only the fitted copy) and paints it centred on black; without a picture,
// and while its file is still being read, the button-shadow colour. With a loader it reads on
// the loader's workers and shows the picture when it arrives; without one, at once.
class CDIBStatic : public QFrame {
    Q_OBJECT
  public:
    explicit CDIBStatic(QWidget* parent = nullptr);
    ~CDIBStatic() override;

    // True when the cell now shows a picture, or (with a loader) waits for one. A cell that
    // already shows exactly that path, its file unchanged since it was read (size, time,
    // identity) and fitted to its present box, reads nothing; after a change or a resize it
    // reads again.
    bool LoadPicture(std::u16string_view path);
    bool ShowsCurrent(std::u16string_view path) const;
    bool HasPicture() const { return hasPicture_; }
    const std::u16string& Path() const { return path_; }
    void RedrawCell() { update(); }

    void SetReaders(folv::CellReaders* readers) { readers_ = readers; }
    void SetLoader(folv::ScreenLoader* loader) { loader_ = loader; }
    // Waiting for a read on the loader's workers: drawn as a cell without a picture.
    bool Waiting() const { return waiting_; }
    void StartWaiting();
    void StopWaiting();
    // Shows what reading `path` gave, fitted for `box`; true when that is a picture. A
    // failed read (other than "no picture") is thrown.
    bool ShowResult(std::u16string_view path, const folv::CellPicture& picture, PLPoint box);
    // The same for a result that arrived from the loader's workers, announced.
    void ShowArrived(std::u16string_view path, const folv::CellPicture& picture, PLPoint box);
    folv::CellReaders& Readers() const;
    // The box a picture is fitted into: the inner rectangle's size in device pixels, so that
    // a screen scaled by 2 gets pictures of twice the pixels, drawn one to one.
    PLPoint FitBox() const;
    // The box the picture shown was fitted for.
    PLPoint FittedBox() const { return fittedBox_; }
    const CWinBmpEx& Bitmap() const;
    bool Fitted() const { return fitted_; }

  signals:
    // A read that the cell waited for has ended.
    void PictureArrived(bool hasPicture);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    QRect InnerRect() const;

    std::shared_ptr<const CWinBmpEx> picture_;
    bool hasPicture_ = false;
    bool waiting_ = false;
    bool fitted_ = false;
    PLPoint fittedBox_;
    std::u16string path_;
    folv::FileStamp stamp_;
    folv::CellReaders* readers_ = nullptr;
    folv::ScreenLoader* loader_ = nullptr;
};
