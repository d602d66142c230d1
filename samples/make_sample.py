#!/usr/bin/env python3
"""Writes sample.json: the description of the bundled sample database, built into sample.kvd by kvd-make.

Deterministic: the same script always writes the same file. Run it again after changing it and commit both.
"""
import hashlib
import json
import os

WORKS = ["Земляные работы", "Фундаменты", "Кладка стен", "Кровля", "Отделка", "Электромонтаж",
         "Водопровод", "Отопление", "Вентиляция", "Благоустройство"]
UNITS = ["м3", "м2", "т", "шт", "м"]


def element_id(label):
    return hashlib.md5(label.encode("utf-8")).hexdigest().upper()[:30]


def document(title, seed, links=()):
    chapters = []
    for c in range(1 + seed % 3):
        positions = []
        for p in range(2 + (seed + c) % 4):
            n = seed * 7 + c * 3 + p
            positions.append({"code": f"ФЕР{n % 47:02d}-{n % 13:02d}-{n % 101:03d}",
                              "name": f"{WORKS[n % len(WORKS)]}, позиция {p + 1}",
                              "unit": UNITS[n % len(UNITS)],
                              "qty": round(1.5 + (n % 17) * 2.25, 2),
                              "price": round(100.0 + (n % 29) * 137.5, 2)})
        chapters.append({"name": f"Раздел {c + 1}. {WORKS[(seed + c) % len(WORKS)]}", "positions": positions})
    return {"title": title, "chapters": chapters, "links": list(links)}


def doc_item(kind, description, seed, **extra):
    item = {"kind": kind, "description": description, "locnum": f"{seed}", "regnum": f"Р-{1000 + seed}",
            "created": f"20{10 + seed % 10:02d}-0{1 + seed % 9}-1{seed % 10}T09:{seed % 60:02d}:00",
            "changed": f"2021-0{1 + seed % 9}-2{seed % 8}T17:{seed % 60:02d}:30",
            "body": {"document": document(description or "Без названия", seed, extra.pop("links", ()))}}
    item.update(extra)
    return item


def folder(kind, description, children, seed, **extra):
    item = {"kind": kind, "description": description, "comment": extra.pop("comment", ""),
            "created": f"2015-0{1 + seed % 9}-0{1 + seed % 9}T08:00:00",
            "changed": f"2020-1{seed % 3}-1{seed % 10}T12:00:00", "children": children}
    item.update(extra)
    return item


def object_folder(name, seed, documents=6):
    docs = []
    for d in range(documents):
        kind = "lorva" if d % 3 else "objlorva"
        docs.append(doc_item(kind, f"Локальная смета №{seed}-{d + 1}" if kind == "lorva"
                             else f"Объектная смета {seed}", seed * 10 + d))
    return folder("object", name, docs, seed, regnum=f"О-{seed}")


def construction(index):
    seed = index * 100
    stages = []
    for s in range(3):
        substages = [folder("substage", f"Очередь {q + 1}",
                            [object_folder(f"Корпус {index}.{s + 1}.{q + 1}", seed + s * 10 + q)],
                            seed + s * 10 + q) for q in range(2)]
        stages.append(folder("stage", f"Этап {s + 1}", substages + [object_folder(f"Сети этапа {s + 1}", seed + s)],
                             seed + s, comment=f"Этап строительства {s + 1}"))
    extras = [doc_item("conscalc", f"Сводный сметный расчёт {index}", seed + 90),
              doc_item("cennik", "Ценник на материалы", seed + 91),
              doc_item("indexes", "Индексы пересчёта 2021", seed + 92),
              doc_item("ressummary", "Ресурсная ведомость", seed + 93),
              object_folder(f"Прочие объекты стройки {index}", seed + 94, documents=3)]
    return folder("construction", f"Стройка №{index} «Жилой квартал»", stages + extras, seed,
                  comment="Заказчик: ООО «Пример»", regnum=f"С-{index}", locnum=f"{index}",
                  region={"id": 50, "name": "Московская область", "zone1": 1, "zone1name": "Зона 1",
                          "zone2": 0, "zone2name": "", "k": 1.25})


def special_cases():
    """Names and bodies that the conversion must repair, rename or report."""
    target = element_id("link-target")
    docs = [
        doc_item("lorva", "Смета", 501),
        doc_item("lorva", "СМЕТА", 502),
        doc_item("lorva", "Смета", 503),
        doc_item("lorva", "", 504),
        doc_item("lorva", "Смета: раздел 1/2 \"черновик\"?", 505),
        doc_item("lorva", "Очень длинное название сметы " * 12, 506),
        doc_item("lorva", "Смета со ссылками", 507, links=[target, element_id("missing-target")]),
        doc_item("lorva", "Цель ссылки", 508, id=target),
        dict(doc_item("lorva", "Пустое тело", 509), body={"empty": True}),
        dict(doc_item("lorva", "Повреждённое тело", 510), body={"base64": "bm90IGEgbGVnYWN5IGJvZHk="}),
        dict(doc_item("lorva", "Удалённая смета", 511), deleted=True),
    ]
    deleted = folder("object", "Удалённый объект", [doc_item("lorva", "Смета в корзине", 512)], 512, deleted=True)
    obj = folder("object", "Особые случаи", docs, 500, comment="Проверка имён")
    return folder("construction", "Стройка для проверки", [obj, deleted], 499)


def main():
    items = [construction(i) for i in range(1, 4)]
    items.append(folder("folder", "Архив", [construction(4)], 900, comment="Старые сметы"))
    items.append(special_cases())
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "sample.json"), "w", encoding="utf-8") as out:
        json.dump({"items": items}, out, ensure_ascii=False, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
