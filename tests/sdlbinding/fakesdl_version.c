/* Returns the build's FAKESDL_VERSION to callers using the Windows x64 convention. */
__attribute__((ms_abi)) int SDL_GetVersion(void)
{
    return FAKESDL_VERSION;
}
