// The object the shared test precompiled header is made for; it holds nothing.
