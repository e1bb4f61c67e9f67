// Placeholder so the target is never empty; delete once the folder has real sources.
namespace kel_placeholder { }
