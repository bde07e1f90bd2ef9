#include "slideshow/PictureSource.h"

#include "display/decoders/JpegPreview.h"
#include "display/plfilter.h"
#include "platform/Exception.h"
#include "platform/Settings.h"
#include "platform/Texts.h"

#include <algorithm>

QString FailureMessage(const std::string& path, const std::exception& error)
{
  QString message = QString::fromStdString(UserMessage(error));
  const QString name = FromCatalogue(path);
  if (!message.contains(name))
    message = name + QStringLiteral(": ") + message;
  return message;
}

PictureSource::PictureSource(std::vector<std::string> pictures, int showPictureType, QObject* parent)
  : QObject(parent), m_Pictures(std::move(pictures)), m_ShowPictureType(showPictureType),
    m_Loader(this, [this] { SharpArrived(); }), m_QuickAhead(
                                                  this, [this] { QuickAheadArrived(); }, true)
{
}

const std::string* PictureSource::PathAt(int index) const
{
  if (index >= 0 && index < int(m_Pictures.size()))
    return &m_Pictures[std::size_t(index)];
  return nullptr;
}

const std::string* PictureSource::NextPath() const
{
  return PathAt(m_Index + m_Direction);
}

std::optional<PLReduceWish> PictureSource::WishFor(int mode) const
{
  const PLSize screen{std::max(1, m_Screen.width()), std::max(1, m_Screen.height())};
  switch (mode) {
  case int(PictureDisplayMode::FullScreen):
    return PLReduceWish{screen, 1, true};
  case int(PictureDisplayMode::FitVisible):
    return PLReduceWish{screen, 1};
  default:
    return std::nullopt;
  }
}

PLReduceWish PictureSource::QuickWish() const
{
  // A JPEG comes at 1/8, which for a camera's photo is still more than an
  // eighth of the screen; other formats shrink, where they can, to an
  // eighth of the screen.
  return PLReduceWish{{std::max(1, m_Screen.width() / 8), std::max(1, m_Screen.height() / 8)}, 1};
}

void PictureSource::Clear(int index)
{
  m_Index = index;
  m_HavePicture = false;
  m_Full = PLSize{};
  m_Facts = {};
  m_State = State::Idle;
  m_SharpWish.reset();
  m_Zoom.reset();
}

void PictureSource::DecodeSharpNow(const std::string& path)
{
  Clear(m_Index);
  const std::optional<PLReduceWish> wish = WishFor(m_ShowPictureType);
  std::optional<PLSize> full = m_Loader.TakeIfDone(path, wish, m_Picture, &m_Facts);
  if (!full) {
    full = PLAnyPicDecoder::DecodeFile(path, m_Picture, wish);
    m_Facts = ViewerLoader::FactsOf(path);
  }
  m_Full = *full;
  m_HavePicture = true;
}

void PictureSource::Show(int index, bool paging)
{
  Clear(index);
  const std::string* path = CurrentPath();
  if (!path)
    return;
  std::optional<PLSize> full = m_Loader.TakeIfDone(*path, WishFor(m_ShowPictureType), m_Picture, &m_Facts);
  if (!full)
    full = m_QuickAhead.TakeIfDone(*path, QuickWish(), m_Picture, &m_Facts);
  if (!full && paging && AwaitQuick(*path))
    return;
  if (!full) {
    // Not ready: decoded here. The worker, if it is on this one, would only
    // take the processor from us; paging, it starts on the next one now,
    // so that the key after this finds it ready however long we take.
    if (paging)
      QuickAheadNext();
    else
      m_QuickAhead.Drop();
    // A camera's preview as large as the quick decode would be serves as it.
    full = DecodeJpegPreviewFile(*path, m_Picture, QuickWish());
    if (!full)
      full = PLAnyPicDecoder::DecodeFile(*path, m_Picture, QuickWish());
    m_Facts = ViewerLoader::FactsOf(*path);
  }
  m_Full = *full;
  m_HavePicture = true;
  RequestSharpIfNeeded();
}

bool PictureSource::AwaitQuick(const std::string& path)
{
  // The quick read-ahead on this very picture goes on; on any other it
  // turns to this one. Without a worker the caller decodes after all.
  if (!m_QuickAhead.Wants(path, QuickWish()))
    m_QuickAhead.Request(path, QuickWish());
  if (!m_QuickAhead.Wants(path, QuickWish()))
    return false;
  // A sharp decode read ahead for this picture goes on too; one of another
  // picture, which the key has skipped, stops.
  const std::optional<PLReduceWish> wish = WishFor(m_ShowPictureType);
  if (!m_Loader.Wants(path, wish))
    m_Loader.Drop();
  m_State = State::AwaitingQuick;
  m_SharpWish = wish;
  // The file is read on the worker, never here: a stalled mount would
  // freeze the window. The stand-in it read ahead with the quick picture
  // is taken now; otherwise it follows.
  TakeStandIn(path);
  return true;
}

bool PictureSource::TakeStandIn(const std::string& path)
{
  const std::optional<ViewerLoader::StandIn> standIn = m_QuickAhead.TakeStandIn(path, QuickWish(), m_Picture);
  if (!standIn)
    return false;
  m_HavePicture = standIn->preview;
  m_Full = standIn->full;
  m_Facts = standIn->facts;
  return true;
}

void PictureSource::QuickNow()
{
  if (m_State != State::AwaitingQuick)
    return;
  if (const std::string* path = CurrentPath())
    TakeAwaitedQuick(*path, true);
}

void PictureSource::TakeAwaitedQuick(const std::string& path, bool now)
{
  std::optional<PLSize> full;
  try {
    full = m_QuickAhead.TakeIfDone(path, QuickWish(), m_Picture, &m_Facts);
    if (!full && !now && m_QuickAhead.Wants(path, QuickWish()))
      return;  // a notice of an earlier request; this one is still running
    if (!full) {
      // Nothing animates the wait, or no worker took it: decoded here.
      m_QuickAhead.Drop();
      full = PLAnyPicDecoder::DecodeFile(path, m_Picture, QuickWish());
      m_Facts = ViewerLoader::FactsOf(path);
    }
  } catch (const std::exception& error) {
    // The worker's own error, or ours: said where the picture goes.
    m_HavePicture = false;
    m_State = State::Idle;
    m_SharpWish.reset();
    emit PictureFailed(FailureMessage(path, error));
    return;
  }
  m_Full = *full;
  m_HavePicture = true;
  m_State = State::Idle;
  m_SharpWish.reset();
  emit PictureReady();
  RequestSharpIfNeeded();
  // The next one's quick decode alongside this one's sharp decode: with
  // the key held, the next key needs it; let go, the sharp one comes first
  // on a machine of one core less.
  QuickAheadNext(false);
}

std::optional<PLReduceWish> PictureSource::NeededWish() const
{
  if (!m_Zoom)
    return WishFor(m_ShowPictureType);
  // Past the screen's scale the picture is decoded as large as it is drawn,
  // up to whole.
  const PLSize drawn{PLScaleSize(m_Full.width, m_Zoom->scale), PLScaleSize(m_Full.height, m_Zoom->scale)};
  if (drawn.width >= m_Full.width || drawn.height >= m_Full.height)
    return std::nullopt;
  return PLReduceWish{{std::max(1, drawn.width), std::max(1, drawn.height)}, 1, true};
}

bool PictureSource::SharpEnough(const std::optional<PLReduceWish>& wish) const
{
  const PLSize have = m_Picture.GetSize();
  if (have == m_Full)
    return true;
  if (!wish)
    return false;
  const PLSize need = wish->stretch ? wish->box : PLFitSize(m_Full, wish->box);
  return have.width >= need.width * wish->margin && have.height >= need.height * wish->margin;
}

void PictureSource::ZoomChanged(const std::optional<ZoomView>& zoom)
{
  m_Zoom = zoom;
  RequestSharpIfNeeded();
}

void PictureSource::RequestSharpIfNeeded()
{
  const std::string* path = CurrentPath();
  if (!path || !m_HavePicture)
    return;
  const std::optional<PLReduceWish> wish = NeededWish();
  if (SharpEnough(wish)) {
    m_State = State::Idle;
    m_SharpWish.reset();
    return;
  }
  m_State = State::AwaitingSharp;
  m_SharpWish = wish;
  m_Loader.Request(*path, wish);
}

void PictureSource::SharpArrived()
{
  const std::string* path = CurrentPath();
  if (m_State == State::Idle || !path)
    return;
  std::optional<PLSize> full;
  try {
    full = m_Loader.TakeIfDone(*path, m_SharpWish, m_Picture, &m_Facts);
  } catch (const std::exception&) {
    // The picture shown is the same file decoded small: it stays. Awaiting
    // it, the quick decode tells for itself.
    if (m_State == State::AwaitingQuick)
      return;
    m_State = State::Idle;
    m_SharpWish.reset();
    ReadAhead();
    return;
  }
  if (!full) {
    // A notice of a decode that is nobody's now. Only a sharp decode asked
    // for and gone means none is coming: awaiting the quick picture, its
    // arrival asks for it, and one held back is asked for when it goes.
    if (m_State == State::AwaitingSharp && !m_Loader.Wants(*path, m_SharpWish)) {
      m_State = State::Idle;
      m_SharpWish.reset();
      ReadAhead();
    }
    return;
  }
  m_State = State::Idle;
  m_SharpWish.reset();
  m_Full = *full;
  m_HavePicture = true;
  emit PictureReady();
  ReadAhead();
}

void PictureSource::QuickAheadArrived()
{
  const std::string* path = CurrentPath();
  if (path && m_State == State::AwaitingQuick) {
    // The stand-in first, even when the picture came right behind it: a
    // picture that fails leaves it where the picture goes.
    if (TakeStandIn(*path))
      emit PictureReady();
    TakeAwaitedQuick(*path, false);
    return;
  }
  if (m_State != State::SharpHeldBack || !path)
    return;
  // The next one's stand-in, read on the way, is no reason: its quick
  // decode is still running.
  if (const std::string* ahead = NextPath())
    if (m_QuickAhead.Wants(*ahead, QuickWish()) && !m_QuickAhead.Done(*ahead, QuickWish()))
      return;
  m_State = State::AwaitingSharp;
  m_Loader.Request(*path, m_SharpWish);
}

void PictureSource::ReadAhead()
{
  // The sharp decode of the picture shown comes first.
  if (m_State != State::Idle)
    return;
  if (const std::string* next = NextPath())
    m_Loader.Request(*next, WishFor(m_ShowPictureType), DecodePriority::Ahead);
}

bool PictureSource::NextReadAhead() const
{
  const std::string* next = NextPath();
  return next && (m_Loader.Done(*next, WishFor(m_ShowPictureType)) || m_QuickAhead.Done(*next, QuickWish()));
}

void PictureSource::QuickAheadNext(bool sharpWaits)
{
  // The picture shown comes first.
  if (m_State == State::AwaitingQuick)
    return;
  const std::string* next = NextPath();
  if (!next) {
    m_QuickAhead.Drop();
    return;
  }
  m_QuickAhead.Request(*next, QuickWish(), DecodePriority::Ahead);
  // Two decodes at once would each take twice as long; the sharp one goes
  // when the quick one is over, a few tens of milliseconds.
  if (sharpWaits && m_State == State::AwaitingSharp && !m_QuickAhead.Done(*next, QuickWish()) &&
      m_QuickAhead.Wants(*next, QuickWish())) {
    m_Loader.Drop();
    m_State = State::SharpHeldBack;
  }
}

void PictureSource::StopReading()
{
  m_Loader.Drop();
  m_QuickAhead.Drop();
  // Nothing more comes for the picture shown.
  if (m_State == State::AwaitingQuick || m_State == State::SharpHeldBack)
    m_State = State::AwaitingSharp;
}
