#pragma once
// The bus interfaces of DesktopServices: MPRIS 2's root and player interfaces and the
// single-instance object. They only translate: every answer comes from the player's
// last polled state, every action goes to the player's hooks after the reply.
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include "ui/desktop/DesktopServices.h"

namespace zarnex::desktop {

// The metadata of what plays: a track id per channel, the channel as the title and the
// box's serial number as the artist.
QVariantMap MetadataFor(const PlayerState& state);
// "Playing", "Paused" (a session whose picture is held) or "Stopped".
QString PlaybackStatusFor(const PlayerState& state);

class MprisRoot : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool Fullscreen READ fullscreen WRITE setFullscreen)
  Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ noStrings)
  Q_PROPERTY(QStringList SupportedMimeTypes READ noStrings)

 public:
  MprisRoot(QObject* parent, DesktopServices* owner) : QDBusAbstractAdaptor(parent), m_owner(owner) {}
  bool canQuit() const { return true; }
  bool canRaise() const { return true; }
  bool fullscreen() const { return m_owner->m_last.fullscreen; }
  void setFullscreen(bool on);
  bool canSetFullscreen() const { return m_owner->m_last.active; }
  bool hasTrackList() const { return false; }
  QString identity() const { return m_owner->m_settings.appName; }
  QString desktopEntry() const { return kDesktopId; }
  QStringList noStrings() const { return {}; }

 public Q_SLOTS:
  void Raise();
  void Quit();

 private:
  DesktopServices* m_owner;
};

class MprisPlayer : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoNext)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ no)
  Q_PROPERTY(bool CanControl READ yes)

 public:
  MprisPlayer(QObject* parent, DesktopServices* owner) : QDBusAbstractAdaptor(parent), m_owner(owner) {}
  QString playbackStatus() const { return PlaybackStatusFor(m_owner->m_last); }
  double rate() const { return 1.0; }
  QVariantMap metadata() const { return MetadataFor(m_owner->m_last); }
  double volume() const;
  void setVolume(double volume);
  qlonglong position() const { return 0; }  // a live picture has no position
  bool canGoNext() const { return m_owner->m_last.active && m_owner->m_last.canGoNext; }
  bool canPlay() const { return m_owner->m_last.active || m_owner->m_last.canPlay; }
  bool canPause() const { return m_owner->m_last.active; }
  bool no() const { return false; }
  bool yes() const { return true; }

 public Q_SLOTS:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong) {}
  void SetPosition(const QDBusObjectPath&, qlonglong) {}
  void OpenUri(const QString&) {}

 Q_SIGNALS:
  void Seeked(qlonglong position);

 private:
  DesktopServices* m_owner;
};

class InstanceObject : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.zarnex.Zarnex")

 public:
  InstanceObject(QObject* parent, DesktopServices* owner) : QDBusAbstractAdaptor(parent), m_owner(owner) {}

 public Q_SLOTS:
  // A second start of the program: its command line and what its launcher gave it for
  // the launch feedback and the focus (SingleInstance.h). The window is raised and the
  // serial number and address it names (if any) are taken over.
  void Activate(const QStringList& args, const QVariantMap& platformData, const QDBusMessage& message);
  // The same from a start of an older build: the command line alone.
  void Activate(const QStringList& args, const QDBusMessage& message);

 private:
  DesktopServices* m_owner;
};

}  // namespace zarnex::desktop
