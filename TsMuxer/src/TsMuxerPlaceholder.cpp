// Replaced by the TS writer.
