// Prints the environment the start-up unit leaves for the toolkit and how many static plugins
// answer to the key "cosmosdl", then exits without starting any toolkit.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>

#include <stdio.h>
#include <stdlib.h>

static void printVariable(const char *name)
{
    if (const char *value = getenv(name))
        printf("%s=%s\n", name, value);
    else
        printf("%s unset\n", name);
}

int main()
{
    printVariable("QT_QPA_PLATFORM");
    printVariable("QT_QPA_FONTDIR");
    printVariable("DISPLAY");
    int cosmosdl = 0;
    const auto plugins = QPluginLoader::staticPlugins();
    for (const QStaticPlugin &plugin : plugins) {
        const QJsonArray keys = plugin.metaData().value(QLatin1StringView("MetaData")).toObject()
                                        .value(QLatin1StringView("Keys")).toArray();
        if (keys.contains(QLatin1StringView("cosmosdl")))
            ++cosmosdl;
    }
    printf("cosmosdl plugins=%d\n", cosmosdl);
    return 0;
}
