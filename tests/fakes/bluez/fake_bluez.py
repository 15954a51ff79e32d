#!/usr/bin/python3
"""A fake org.bluez for tests, on the bus named by DBUS_SYSTEM_BUS_ADDRESS.

It serves an object manager at "/", one adapter /org/bluez/hci0 (Adapter1 with
Powered and PowerState, SetDiscoveryFilter, StartDiscovery) and devices under it whose
ServiceData can be advertised. It is driven by JSON lines on standard input and
answers each with one JSON line on standard output once its signals are on the bus:

  {"cmd": "power", "on": false}        switch the adapter (PropertiesChanged)
  {"cmd": "advertise", "device": "11:22:33:44:55:66", "data": {"<uuid>": "<hex>"}}
                                        a new device appears (InterfacesAdded) or a
                                        known one changes its ServiceData (PropertiesChanged)
  {"cmd": "wait_discovery"}             answers {"filter": {...}} once discovery started

Options: --powered-off starts with the adapter off; --deny refuses every call with
AccessDenied, as a bus policy that keeps the user from BlueZ does.
It prints {"ready": true} once it owns org.bluez, and ends at the end of its input.
"""

import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BLUEZ = "org.bluez"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
PROPERTIES = "org.freedesktop.DBus.Properties"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
ADAPTER_PATH = "/org/bluez/hci0"
ACCESS_DENIED = "org.freedesktop.DBus.Error.AccessDenied"


class Denied(dbus.exceptions.DBusException):
    _dbus_error_name = ACCESS_DENIED


class PropertiesObject(dbus.service.Object):
    """An object with one BlueZ interface and its properties."""

    def __init__(self, bus, path, interface, props, fake):
        super().__init__(bus, path)
        self.interface = interface
        self.props = props
        self.fake = fake

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        self.fake.check_access()
        return self.props[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        self.fake.check_access()
        return self.props if interface == self.interface else {}

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def update(self, changed):
        self.props.update(changed)
        self.PropertiesChanged(self.interface, dbus.Dictionary(changed, signature="sv"), [])


class Adapter(PropertiesObject):
    def __init__(self, bus, fake, powered):
        super().__init__(bus, ADAPTER_PATH, ADAPTER, {
            "Address": dbus.String("00:00:00:00:00:01"),
            "Powered": dbus.Boolean(powered),
            "PowerState": dbus.String("on" if powered else "off"),
            "Discovering": dbus.Boolean(False),
        }, fake)
        self.filter = None

    @dbus.service.method(ADAPTER, in_signature="a{sv}")
    def SetDiscoveryFilter(self, filter):
        self.fake.check_access()
        self.filter = {str(k): (bool(v) if isinstance(v, dbus.Boolean) else str(v))
                       for k, v in filter.items()}

    @dbus.service.method(ADAPTER)
    def StartDiscovery(self):
        self.fake.check_access()
        if not self.props["Powered"]:
            raise dbus.exceptions.DBusException("Resource Not Ready",
                                                name="org.bluez.Error.NotReady")
        self.update({"Discovering": dbus.Boolean(True)})
        self.fake.discovery_started()


class Root(dbus.service.Object):
    def __init__(self, bus, fake):
        super().__init__(bus, "/")
        self.fake = fake

    @dbus.service.method(OBJECT_MANAGER, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        self.fake.check_access()
        objects = {self.fake.adapter.__dbus_object_path__: {ADAPTER: self.fake.adapter.props}}
        for device in self.fake.devices.values():
            objects[device.__dbus_object_path__] = {DEVICE: device.props}
        return objects

    @dbus.service.signal(OBJECT_MANAGER, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass


def service_data(hex_by_uuid):
    return dbus.Dictionary({uuid: dbus.ByteArray(bytes.fromhex(value))
                            for uuid, value in hex_by_uuid.items()}, signature="sv")


class Fake:
    def __init__(self, bus, powered, deny):
        self.bus = bus
        self.deny = deny
        self.devices = {}
        self.discovery_waiters = 0
        self.root = Root(bus, self)
        self.adapter = Adapter(bus, self, powered)
        self.name = dbus.service.BusName(BLUEZ, bus, do_not_queue=True)

    def check_access(self):
        if self.deny:
            raise Denied("Access denied")

    def discovery_started(self):
        while self.discovery_waiters:
            self.discovery_waiters -= 1
            self.reply({"filter": self.adapter.filter})

    def reply(self, value):
        self.bus.flush()
        sys.stdout.write(json.dumps(value, sort_keys=True) + "\n")
        sys.stdout.flush()

    def handle(self, command):
        cmd = command.get("cmd")
        if cmd == "power":
            on = bool(command["on"])
            self.adapter.update({"Powered": dbus.Boolean(on),
                                 "PowerState": dbus.String("on" if on else "off")})
        elif cmd == "advertise":
            self.advertise(command["device"], command["data"])
        elif cmd == "wait_discovery":
            if self.adapter.props["Discovering"]:
                self.reply({"filter": self.adapter.filter})
            else:
                self.discovery_waiters += 1
            return
        else:
            self.reply({"error": "unknown command"})
            return
        self.reply({"ok": True})

    def advertise(self, address, hex_by_uuid):
        data = service_data(hex_by_uuid)
        device = self.devices.get(address)
        if device is not None:
            device.update({"ServiceData": data})
            return
        path = ADAPTER_PATH + "/dev_" + address.replace(":", "_")
        device = PropertiesObject(self.bus, path, DEVICE, {
            "Address": dbus.String(address),
            "Adapter": dbus.ObjectPath(ADAPTER_PATH),
            "ServiceData": data,
        }, self)
        self.devices[address] = device
        self.root.InterfacesAdded(path, {DEVICE: dbus.Dictionary(device.props, signature="sv")})


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    fake = Fake(bus, powered="--powered-off" not in sys.argv, deny="--deny" in sys.argv)
    loop = GLib.MainLoop()
    pending = b""

    def on_input(fd, condition):
        nonlocal pending
        chunk = os.read(fd, 65536)
        if not chunk:
            loop.quit()
            return False
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            if line.strip():
                fake.handle(json.loads(line))
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    fake.reply({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()
