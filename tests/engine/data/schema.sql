-- The statements of a new database, in order, one per line, as SQLite keeps them (the
-- Feeds table with the column a new subscription keeps its download choice in).
CREATE TABLE Downloads([DLID] INTEGER PRIMARY KEY, [FeedID] INTEGER NULL, [EpisodeTitle] VARCHAR(255) NULL, [EnclosureURL] VARCHAR(255) NULL, [GUID] VARCHAR(255) NULL, [DownloadedAt] FLOAT NULL);
CREATE INDEX DownloadsPerFeed ON [Downloads]([FeedID]);
CREATE TABLE Feeds([FeedID] INTEGER PRIMARY KEY, [Title] VARCHAR(255) NULL, [URL] VARCHAR(255) NULL, [RefreshInterval] FLOAT NULL, [OnlyNewlyPublished] CHAR(1) NULL, [LastPubDate] FLOAT NULL, [InitialChoice] INTEGER NULL);
CREATE INDEX FeedsTitle ON [Feeds]([Title]);
CREATE TABLE Flagged([FeedID] INTEGER, [GUID] VARCHAR(255), [ForceDL] CHAR(1) NULL, [ForceNoDL] CHAR(1) NULL, PRIMARY KEY(FeedID, GUID));
CREATE TABLE History([FeedID] INTEGER, [GUID] VARCHAR(255), [Added] FLOAT, PRIMARY KEY(FeedID, GUID));
CREATE TABLE PendingMoves([ID] INTEGER PRIMARY KEY, [FeedID] INTEGER, [FileName] VARCHAR(255), [Size] INTEGER);
CREATE TABLE TorrentDownloads([ID] INTEGER PRIMARY KEY, [FeedID] INTEGER, [FileName] VARCHAR(255), [Size] INTEGER);
CREATE INDEX DownloadsDate ON [Downloads]([DownloadedAt]);
