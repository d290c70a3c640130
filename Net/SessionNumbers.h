#pragma once
// Names for the ints the session speaks: the player types (the box family), the operations
// of OperationBoxRecord, the answers of CancelPreRecord and the media player states. The
// interfaces keep their int parameters; call sites use these names.

// Player types (m_ePlayerType), from the player type string (CQD_Net_Manager::PlayerTypeOf).
inline constexpr int kPlayerK100 = 0;    // "K100Player": LAN search, then the relays
inline constexpr int kPlayerK100RX = 1;  // any other text: the CMS (version 0) only
inline constexpr int kPlayerK100RY = 2;  // "K100RYPlayer"
inline constexpr int kPlayerK100RZ = 3;  // "K100RZPlayer"
inline constexpr int kPlayerK100RW = 4;  // "K100RWPlayer"
inline constexpr int kPlayerK100RV = 5;  // "K100RVPlayer"
inline constexpr int kPlayerVesk = 6;    // "veskPlayer": the S-box product line

// Types 2..5: a LAN search, then the CMS (version 1).
constexpr bool IsSearchThenCmsPlayer(int type) { return type >= kPlayerK100RY && type <= kPlayerK100RV; }
// Types 0 and 2..5: the box may be found by the LAN search, or reached at a given address.
constexpr bool IsSearchablePlayer(int type) { return type == kPlayerK100 || IsSearchThenCmsPlayer(type); }

// Operations of OperationBoxRecord.
inline constexpr int kRecordAdd = 0;
inline constexpr int kRecordDelete = 1;
inline constexpr int kRecordModify = 2;
inline constexpr int kRecordRead = 3;  // the whole recording block again

// Answers of CancelPreRecord to the remind notice.
inline constexpr int kPreRecordCancel = 1;   // cancel the recording
inline constexpr int kPreRecordGoAhead = 2;  // let it go ahead

// Media player states (m_eMediaPlayerState, GetMediaPlayerState).
inline constexpr int kMediaPlaying = 0;        // the playlist is out and the interface was told to open it
inline constexpr int kMediaServerStopped = 1;  // the HTTP server stopped while playing
inline constexpr int kMediaLoggedOut = 2;      // logged out or restarting
inline constexpr int kMediaNeverPlayed = 3;
