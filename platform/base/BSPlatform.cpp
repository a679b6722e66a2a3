// Anchor of the base library; the platform's base types live in the files beside this one.
namespace bs_internal {
int bsBaseLibraryAnchor = 0;
}
