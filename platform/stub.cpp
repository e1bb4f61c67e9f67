// Keeps the platform library non-empty while it has no sources of its own.
namespace kel::platform { }
